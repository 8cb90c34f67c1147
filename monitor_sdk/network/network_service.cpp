/*
 * Routes every outgoing send of one SDK instance. Records and crashes go to uploaders supplied by
 * the application when the env had them at construction. Everything else becomes one HTTP request,
 * or one multipart form POST built by _UploadForm. Each send hands the transport this service's
 * own cancelled_ flag, so CancelInterruptibleUploads, which the destructor also runs, stops only
 * this service's requests. Log-collect forms count as sent on status 200, and crash, jank and
 * matrix dumps on 204.
 */
#include "monitor_sdk/network/network_service.h"


#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/log/sdk_trsk.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/env/veltrin_env.h"
#include "monitor_sdk/network/external_uploaders.h"
#include "monitor_sdk/network/form_data_provider.h"
#include "monitor_sdk/network/form_field_sets.h"

namespace veltrin {

using veltrin_base::FilePath;
using veltrin_base::HttpResponse;
using veltrin_base::kVltDebug;
using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::kVltWarning;
using veltrin_base::VeltrinLog;

namespace {

const char kTag[] = "vlt_network";

}  // namespace

NetworkService::NetworkService(std::shared_ptr<VeltrinEnv> env) : env_(std::move(env)) {
  veltrin_base::ResumeNetworkRequests();
  // The flags are computed only here, so an uploader given to the env afterwards is never used.
  if (env_ && env_->external_record_uploader()) {
    flags_ |= kExternalRecordUploader;
    VeltrinLog(kVltDebug, kTag, "Init net with external record uploader");
  }
  if (env_ && env_->external_crash_uploader()) {
    flags_ |= kExternalCrashUploader;
    VeltrinLog(kVltDebug, kTag, "Init net with external crash uploader");
  }
  VeltrinLog(kVltDebug, kTag, "This is no zelvix version");
}

NetworkService::~NetworkService() {
  VeltrinLog(kVltInfo, kTag, "~NetworkService starts");
  CancelInterruptibleUploads();
  VeltrinLog(kVltInfo, kTag, "~NetworkService ends");
}

void NetworkService::CancelInterruptibleUploads() {
  // exchange makes the warning appear once, however often cancellation runs through explicit calls
  // and the destructor. The abort below still runs every time.
  if (!cancelled_.exchange(true)) {
    VeltrinLog(kVltWarning, kTag, "Cancels all interruptible uploading task.");
  }
  // Passes the same flag that every send of this service hands to the transport, which limits the
  // abort to this service's requests.
  veltrin_base::AbortInFlightRequest(&cancelled_);
}

std::string NetworkService::SendRequest(const std::string& url) {
  VeltrinLog(kVltInfo, kTag, "Begins to send request");
  // A null env and a released global env both skip the request and return an empty body. The test
  // checks this after removing the global.
  std::shared_ptr<VeltrinGlobalEnv> global = env_ ? GetGlobalEnv(*env_) : nullptr;
  if (!global) {
    VeltrinLog(kVltError, kTag, "Global env has been released so failed to send request");
    return std::string();
  }
  // Only the body is kept and the status is dropped, so an error page's text reaches the caller
  // like any other answer.
  return veltrin_base::SendHttpRequest(url, global->interrupt_upload_on_exit(), &cancelled_).body;
}

HttpResponse NetworkService::UploadRecords(const std::string& url, const std::string& body,
                                           const std::string& content_type, uint32_t body_length) {
  VeltrinLog(kVltInfo, kTag, "Begins to upload records");
  std::shared_ptr<VeltrinGlobalEnv> global = env_ ? GetGlobalEnv(*env_) : nullptr;
  if (!global) {
    VeltrinLog(kVltError, kTag, "Global env has been released so failed to upload record");
    return HttpResponse();
  }
  // This path hands the body over unchanged and labels it gzip whatever it holds.
  // interrupt_upload_on_exit and cancelled_ play no part here.
  if (flags_ & kExternalRecordUploader) {
    VeltrinLog(kVltInfo, kTag, "External uploader uploads record");
    // Clamps the declared length to the real size: a body_length of 10 with a 6-byte body passes
    // 6, so the uploader never reads past the string.
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(body_length, body.size()));
    ExternalUploadResult result = env_->external_record_uploader()->Upload(
        url.c_str(), body.data(), length, content_type.c_str(), "gzip");
    HttpResponse response;
    response.status_code = result.status_code;
    // A null response pointer from the uploader becomes an empty body.
    response.body = result.response ? result.response : "";
    return response;
  }
  return veltrin_base::PostRawBody(url, global->interrupt_upload_on_exit(), body, content_type,
                                   body_length, &cancelled_);
}

HttpResponse NetworkService::_UploadForm(const std::string& url, bool interruptible,
                                         const std::string& fields, const std::wstring& file,
                                         const std::string& content_type,
                                         const std::string& field_name,
                                         const std::map<std::string, std::string>& attributes) {
  FormDataProvider provider;
  // fields is form text that is already encoded. The file part is skipped for an empty path, which
  // gives the fields-only form UploadCloudMessageStatus sends.
  provider.SetFields(fields);
  if (!file.empty()) provider.AddFilePart(file, content_type, field_name, attributes);
  // If Build fails, for example on a file that cannot be read, a default response with status 0
  // comes back before anything is sent. The test's absent dump depends on this.
  if (!provider.Build()) return HttpResponse();
  return veltrin_base::UploadMultipartForm(url, interruptible, &provider, &cancelled_);
}

bool NetworkService::UploadTrskFiles(const std::string& url, const std::string& common_form,
                                     const std::string& filetype, const std::string& logtype,
                                     const std::string& scene,
                                     const std::vector<std::wstring>& files, bool interruptible,
                                     int* uploaded, std::string* error,
                                     std::string* last_response) {
  // An empty list counts as failure, not as a success with nothing to do.
  if (files.empty()) {
    VeltrinLog(kVltWarning, kTag, "There isn't any trsk file to be uploaded");
    return false;
  }
  VeltrinLog(kVltDebug, kTag, "Begins to upload %d Trsk files", static_cast<int>(files.size()));
  // Stays true only if every file gets a 200. A failure is noted and the loop goes on with the
  // next file.
  bool result = true;
  for (const std::wstring& file : files) {
    const FilePath path(file);
    VeltrinLog(kVltInfo, kTag, "Uploading an trsk file: %s ...", path.AsUTF8().c_str());
    // The start time comes from the file's base name. A result of 0 means none could be derived,
    // and it is still sent as "0", as the test's nodate.trsk shows.
    const uint64_t start = TrskFileStartTime(path.BaseName().value());
    if (start == 0) {
      VeltrinLog(kVltWarning, kTag, "Failed to get start time for trsk file: %s",
                 path.AsUTF8().c_str());
    }
    int64_t seconds = 0, nanoseconds = 0;
    // Last write time in milliseconds: 12 seconds and 345000000 nanoseconds give 12345. If the
    // time cannot be read, end_time is 0.
    const int64_t end =
        veltrin_base::LastWriteTimeOf(path, &seconds, &nanoseconds) ? seconds * 1000 + nanoseconds / 1000000 : 0;
    const std::map<std::string, std::string> attributes = {
        {"scene", scene},
        {"filetype", filetype},
        {"logtype", logtype},
        {"start_time", std::to_string(start)},
        {"end_time", std::to_string(end)},
        {"source_file_size", std::to_string(veltrin_base::FileSizeOf(path))}};
    HttpResponse response =
        _UploadForm(url, interruptible, common_form, file, "text/plain", "file", attributes);
    if (response.status_code == 200) {
      // uploaded is incremented, never reset, so it adds up across calls. last_response and error
      // keep only the latest success or failure.
      if (uploaded) ++*uploaded;
      if (last_response) *last_response = response.body;
    } else {
      if (error) *error = response.error_message;
      result = false;
    }
  }
  return result;
}

bool NetworkService::UploadCloudMessageStatus(const std::string& url,
                                              const std::map<std::string, std::string>& fields,
                                              bool interruptible) {
  VeltrinLog(kVltDebug, kTag, "Uploading cloudmsg status...");
  // Fields only, with no file part. The test sees an empty value arrive as a single space.
  return _UploadForm(url, interruptible, WriteFormTextParts(fields), std::wstring(), "", "", {})
             .status_code == 200;
}

bool NetworkService::UploadCrash(const std::string& url, const CrashInfo& crash,
                                 const std::wstring& dump_path, bool interruptible) {
  const std::string dump = FilePath(dump_path).AsUTF8();
  VeltrinLog(kVltInfo, kTag, "Begins to upload crash: %s", dump.c_str());
  if (!env_) return false;
  // The external crash uploader gets the form body and the dump path, not the file's bytes.
  // interruptible and cancelled_ are not passed to it.
  if (flags_ & kExternalCrashUploader) {
    const std::string body = ConvertPcCrashToBody(*env_, crash);
    VeltrinLog(kVltInfo, kTag, "External uploader uploads crash");
    return env_->external_crash_uploader()
               ->Upload(url.c_str(), body.c_str(), "upload_file_minidump", dump.c_str(),
                        "multipart/form-data", body.size())
               .status_code == 204;
  }
  // Crash dumps count as sent only on 204, unlike the 200 of log-collect forms.
  return _UploadForm(url, interruptible, GeneratePcCrashInfoFormBody(*env_, crash), dump_path,
                     "multipart/form-data", "upload_file_minidump", {})
             .status_code == 204;
}

HttpResponse NetworkService::UploadCustomException(const std::string& url,
                                                   const std::string& common_form,
                                                   const std::wstring& details_path,
                                                   bool interruptible) {
  // Returns the whole response and leaves the status check to the caller.
  return _UploadForm(url, interruptible, common_form, details_path, "text/plain",
                     "upload_file_custom_exception", {});
}

bool NetworkService::UploadCustomFile(const std::string& url, const std::wstring& file_path,
                                      const std::string& scene, bool interruptible,
                                      std::string* response_body) {
  VeltrinLog(kVltDebug, kTag, "Uploading custom file: %s ...", FilePath(file_path).AsUTF8().c_str());
  if (!env_) return false;
  HttpResponse response =
      _UploadForm(url, interruptible, BuildFileCommonFormBody(*env_), file_path, "text/plain",
                  "file", {{"scene", scene}, {"logtype", "txt"}});
  // The body is copied out even on failure, so the caller can read an error answer.
  if (response_body) *response_body = response.body;
  return response.status_code == 200;
}

bool NetworkService::UploadJank(const std::string& url, const JankInfo& jank,
                                const std::wstring& dump_path, bool interruptible) {
  VeltrinLog(kVltInfo, kTag, "Begins to upload jank: %s", FilePath(dump_path).AsUTF8().c_str());
  if (!env_) return false;
  // Same form layout as a crash dump, including the upload_file_minidump field, filled with jank
  // fields instead.
  return _UploadForm(url, interruptible, GeneratePcJankInfoFormBody(*env_, jank), dump_path,
                     "multipart/form-data", "upload_file_minidump", {})
             .status_code == 204;
}

bool NetworkService::UploadMemoryMatrix(const std::string& url, const std::wstring& matrix_path,
                                        bool interruptible) {
  VeltrinLog(kVltDebug, kTag, "Begins to upload matrix file: %s",
             FilePath(matrix_path).AsUTF8().c_str());
  if (!env_) return false;
  return _UploadForm(url, interruptible, BuildMemoryMatrixFormBody(*env_), matrix_path,
                     "multipart/form-data", "upload_file_matrix", {})
             .status_code == 204;
}

}  // namespace veltrin
