#pragma once

#include <string>

// Small files in the product's data directory (<local app data>\<data_dir_name>\User Data)
// that carry facts from one run to later ones.
namespace ProjUtils {

// The channel the installer read from its own tag: channel_name's "channel_name" member
// when the file is such a JSON object, else the file's whole text.
std::wstring ReadInstallChannel();

// Appends one JSON line to update\update_report.json under the data directory; data_dir
// is the configuration's relative data directory. Failures are not reported: the file
// is a record for the application, nothing of the suite reads it.
void AppendUpdateReport(const std::wstring& data_dir, const std::string& event_name,
                        const std::string& fail_reason, const std::string& extra1_key,
                        const std::string& extra1_value, const std::string& extra2_key,
                        const std::string& extra2_value);

}  // namespace ProjUtils
