/*
 * Fills ProductInfo from the configuration JSON. The English product name is the only required
 * value: most other names and keys default to it, so a configuration with only product_name.en
 * still parses. Parse ends by returning IsValid.
 */
#include "framework/app/product_info.h"

#include "framework/text/json_readers.h"
#include "framework/text/text_conversion.h"

namespace {

constexpr int kDefaultDiskSpaceMb = 2048;
constexpr int kMaxDiskSpaceMb = 10000;

std::wstring WideMember(const cJSON* root, const char* key, const std::string& fallback) {
  // GetJsonString supplies the UTF-8 fallback, and the result is converted to wide in either case.
  return Utils::Utf8ToWide(GetJsonString(root, key, fallback));
}

}  // namespace

bool ProductInfo::Parse(const cJSON* root) {
  const cJSON* names = root ? cJSON_GetObjectItem(root, "product_name") : nullptr;
  if (!cJSON_IsObject(names)) return false;
  const std::string en = GetJsonString(names, "en", "");
  // Returning here, before any assignment, leaves every field as it was.
  if (en.empty()) return false;

  name_en = Utils::Utf8ToWide(en);
  name_cn = WideMember(names, "cn", en);
  name_jp = WideMember(names, "jp", en);
  autolaunch_key = WideMember(root, "autolaunch_key", en);
  uninstall_key = WideMember(root, "uninstall_key", en);
  product_key = WideMember(root, "product_info_key", en);
  exe_file_name = WideMember(root, "exe_file_name", en + ".exe");
  product_version_utf8 = GetJsonString(root, "product_version", "1.0.0");
  product_version = Utils::Utf8ToWide(product_version_utf8);
  version_dir_name = WideMember(root, "version_dir_name", "app");
  install_dir_name = WideMember(root, "install_dir_name", en);
  required_disk_space_mb = GetJsonIntLoose(root, "required_disk_space_mb", kDefaultDiskSpaceMb);
  // A value out of range falls back to the default rather than to the nearest bound: both 1024 and
  // 10001 become 2048.
  if (required_disk_space_mb < kDefaultDiskSpaceMb || required_disk_space_mb > kMaxDiskSpaceMb) {
    required_disk_space_mb = kDefaultDiskSpaceMb;
  }
  company_name = WideMember(root, "company_name", "");
  language = WideMember(root, "language", "");
  // Even without data_dir_name this gives "\User Data", so data_dir is never empty.
  data_dir = WideMember(root, "data_dir_name", "") + L"\\User Data";
  install_size_kb = GetJsonIntLoose(root, "install_size_kb", 0);
  return IsValid();
}

bool ProductInfo::IsValid() const {
  return !exe_file_name.empty() && !product_version.empty() && !install_dir_name.empty() &&
         !name_en.empty() && !name_cn.empty() && !name_jp.empty() && !data_dir.empty();
}

bool ProductInfo::IsOverseasProduct() const { return name_en == L"Mivo"; }
