#pragma once
// Jobs as files from the console, so that a job moves between stations
// without a display: /Export:<file.exp> packs the job of the project file
// given with /Project:<file.ini>; /Import:<file.exp> unpacks a package and
// keeps its job as the project file given with /Project, with its images in
// the folder beside it (<file.ini>.images); /Project:<file.ini> with
// /Operation runs the saved job (its chip, its ticked images, its words).
// Writer modes 0 and 1.
#include <array>
#include <string>

#include "app/AppContext.h"
#include "app/OptionTable.h"

namespace bw {

// The identifiers of the job options.
inline constexpr int kOptionExport = 60;
inline constexpr int kOptionImport = 61;
inline constexpr int kOptionProject = 62;

// The options, kept apart from the operators' original table; looked up after
// it, shown at the end of the help of both writer modes.
extern const std::array<OptionRow, 3> JobOptionTable;

// The handler of one job option (`row` from JobOptionTable): 1 accepted,
// 0 refused with an Error line.
int ApplyJobOption(AppContext& ctx, const OptionRow& row, const std::string& value);

// True when the request asks for an export or an import.
bool IsJobRequest(const ConsoleRequest& request);

// Refuses (one Error line, false) a job request that cannot run: /Export with
// /Import, either without /Project, /Project without any of /Export,
// /Import, /Operation, /Export or /Import together with an /Operation, or
// /Export of a project file that does not exist.
bool CheckJobRequest(AppContext& ctx);

// True for /Project with an /Operation (and neither /Export nor /Import).
bool IsSavedJobRun(const AppContext& ctx);

// For a saved job's run: loads the project file and puts its chip, its words
// and its ticked images where the options would have put them (with their
// lines). False, with an Error line, when the file is missing or refused or
// an image it names is missing. True at once for any other command line.
bool ApplySavedJob(AppContext& ctx);

// Runs the export or the import asked for. 1 done, 0 failed (with the
// failure text as an Error line).
int RunJobOperation(AppContext& ctx);

}  // namespace bw
