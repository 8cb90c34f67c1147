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
// The same in two steps: the line, with the time it is made, and its append, which may
// come later.
std::string MakeUpdateReportLine(const std::string& event_name, const std::string& fail_reason,
                                 const std::string& extra1_key, const std::string& extra1_value,
                                 const std::string& extra2_key, const std::string& extra2_value);
void AppendUpdateReportLine(const std::wstring& data_dir, const std::string& line);

// The marker "delete_electron_data.task" in the data directory names a data directory of
// an older product under the roaming application-data folder that the launcher is to
// delete. Mark writes the name (replacing any earlier marker); Find gives the name the
// marker holds, empty when there is none, and with remove_marker deletes the marker.
// The name is as stored: whoever deletes must check that it is one folder name.
bool MarkDeleteElectronData(const std::wstring& data_dir, const std::wstring& old_data_dir_name);
std::wstring FindDeleteElectronDataTask(const std::wstring& data_dir, bool remove_marker);

// Moves update\update_report.json of the data directory into target_dir (created when
// missing). A report already there keeps its lines and gets these appended, since the
// file is an append-only record. False when there is no report or it cannot be moved.
bool MoveUpdateReport(const std::wstring& data_dir, const std::wstring& target_dir);

}  // namespace ProjUtils
