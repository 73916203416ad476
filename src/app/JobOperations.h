#pragma once
// Jobs as files from the console, so that a job moves between stations
// without a display: /Export:<file.exp> packs the job of the project file
// given with /Project:<file.ini>; /Import:<file.exp> unpacks a package and
// writes its job as the project file given with /Project. Writer modes 0 and 1.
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
// /Import, either without /Project, /Project alone, a job option together
// with an /Operation, or /Export of a project file that does not exist.
bool CheckJobRequest(AppContext& ctx);

// Runs the export or the import asked for. 1 done, 0 failed (with the
// failure text as an Error line).
int RunJobOperation(AppContext& ctx);

}  // namespace bw
