/*
 * Handles the job options of the console: parses /Export, /Import and /Project into the request,
 * refuses combinations that cannot run, runs an export or import with a stop check, and for a
 * saved job run copies the project file's chip, words and ticked images into the settings.
 * ApplyJobOption fills the request first, CheckJobRequest then decides whether the command line
 * may run, and RunJobOperation or ApplySavedJob act on it afterwards. Every value echoed into a
 * console line passes through EscapeControls.
 */
#include "app/JobOperations.h"

#include <algorithm>

#include "config/job/ExportPackage.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"

namespace bw {
namespace {

using CT = ConsoleText;

// The texts of the job functions name files and chips as they were given or
// found: they are escaped like every value echoed into a line.
int Failed(AppContext& ctx, const std::string& text) {
    // The console gets the escaped text, the process log the text as it was.
    ctx.Write(StrFormat("%s %s %s", CT::Error, EscapeControls(text).c_str(), CT::NewLine));
    GetLogger()->Log("%s: %s", kLogError, "RunJobOperation", text.c_str());
    return 0;
}

void WarnIfAny(AppContext& ctx, const std::string& warning) {
    if (!warning.empty())
        ctx.Write(StrFormat("%s %s %s", CT::Warning, EscapeControls(warning).c_str(), CT::NewLine));
}

// A stop signal ends an export or import before its target is replaced; the
// run then ends with the stop's own line and status, and no other.
bool StopReceived() {
    // Passed as the stop check of ExportAll and ImportJob.
    return platform::StopSignals::Received() != 0;
}

int ExportJob(AppContext& ctx) {
    const ConsoleRequest& r = ctx.request;
    Job job;
    const ProjectResult project = LoadProject(r.ProjectFile, ctx.chips, job);
    if (!project.ok)
        return Failed(ctx, project.text);
    const PackageResult exported =
        ExportAll(r.ExportFile, job, ctx.paths().storeFolder, StopReceived);
    // A stopped export writes no line here, so the stop's own line and status end the run;
    // otherwise a warning comes before either the failure or the success line.
    if (exported.stopped)
        return 0;
    WarnIfAny(ctx, exported.warning);
    if (!exported.ok)
        return Failed(ctx, exported.text);
    ctx.Write(
        StrFormat("%s %s %s", CT::Information, EscapeControls(exported.text).c_str(), CT::NewLine));
    return 1;
}

// Unpacks with bw::ImportJob, qualified so the call reaches the bw-scope function rather than this
// local one of the same name; on success it names the job's chip, the project file and the images
// folder JobImagesFolder gives for it.
int ImportJob(AppContext& ctx) {
    const ConsoleRequest& r = ctx.request;
    Job job;
    // The job is kept with images of its own beside its project file: a
    // later import never changes it (a shared import folder would).
    const ImportResult imported =
        bw::ImportJob(r.ImportFile, r.ProjectFile, ctx.chips, job, StopReceived);
    if (imported.stopped)
        return 0;  // the project file is the import's target: left as it was
    WarnIfAny(ctx, imported.warning);
    if (!imported.ok)
        return Failed(ctx, imported.text);
    ctx.Write(
        StrFormat("%s %s %s", CT::Information, EscapeControls(imported.text).c_str(), CT::NewLine));
    ctx.Write(StrFormat("%s The project file of chip %s is on \"%s\" %s", CT::Information,
                        EscapeControls(job.chip.ChipName).c_str(),
                        EscapeControls(r.ProjectFile).c_str(), CT::NewLine));
    ctx.Write(StrFormat("%s Its images are in \"%s\" %s", CT::Information,
                        EscapeControls(JobImagesFolder(r.ProjectFile)).c_str(), CT::NewLine));
    return 1;
}

}  // namespace

// The /Project row has no description or example of its own; it appears in the examples of the
// other two rows.
const std::array<OptionRow, 3> JobOptionTable = {{
    {kOptionExport, "/Export", "Export the project file and its images into one package",
     "/Console /Project:\"/home/user/Job.ini\" /Export:\"/home/user/Job.exp\""},
    {kOptionImport, "/Import", "Import a package and write its project file",
     "/Console /Import:\"/home/user/Job.exp\" /Project:\"/home/user/Job.ini\""},
    {kOptionProject, "/Project", "", ""},
}};

int ApplyJobOption(AppContext& ctx, const OptionRow& row, const std::string& given) {
    std::string value = given;
    // Every double quote is removed, not only an enclosing pair; a value that is empty afterwards,
    // such as /Export:"", is refused.
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    ConsoleRequest& r = ctx.request;
    const char* I = CT::Information;
    const char* NL = CT::NewLine;
    // The value as it may be echoed into a line.
    const std::string shown = EscapeControls(value);
    if (value.empty()) {
        ctx.Write(
            StrFormat("%s Can't support the value %s of %s. Please use /h to show how to "
                      "use it. %s",
                      CT::Error, shown.c_str(), row.spelling, NL));
        return 0;
    }
    switch (row.id) {
        case kOptionExport:
            ctx.Write(StrFormat("%s Get export file :%s %s", I, shown.c_str(), NL));
            r.ExportFile = value;
            return 1;
        case kOptionImport:
            ctx.Write(StrFormat("%s Get import file :%s %s", I, shown.c_str(), NL));
            // Only the import file is checked here; the project file is checked by CheckJobRequest
            // for an export and by ApplySavedJob for a run, and for an import it is the target.
            if (!platform::FileExists(value)) {
                ctx.Write(StrFormat("%s Can't find the file %s %s", CT::Error, shown.c_str(), NL));
                return 0;
            }
            r.ImportFile = value;
            return 1;
        case kOptionProject:
            ctx.Write(StrFormat("%s Get project file :%s %s", I, shown.c_str(), NL));
            r.ProjectFile = value;
            return 1;
        // Any other row identifier is refused without a line.
        default:
            return 0;
    }
}

bool IsJobRequest(const ConsoleRequest& request) {
    return !request.ExportFile.empty() || !request.ImportFile.empty();
}

bool IsSavedJobRun(const AppContext& ctx) {
    const UiSettings& s = ctx.settings;
    // Any one of erase, program or verify counts as an operation.
    return !ctx.request.ProjectFile.empty() && !IsJobRequest(ctx.request) &&
           (s.EraseEnabled || s.ProgramEnabled || s.VerifyEnabled);
}

bool ApplySavedJob(AppContext& ctx) {
    if (!IsSavedJobRun(ctx))
        return true;
    ConsoleRequest& r = ctx.request;
    UiSettings& s = ctx.settings;
    const std::string shown = EscapeControls(r.ProjectFile);
    if (!platform::FileExists(r.ProjectFile)) {
        ctx.Write(StrFormat("%s Can't find the file on \"%s\" %s", CT::Error, shown.c_str(),
                            CT::NewLine));
        return false;
    }
    // The chip table is loaded before LoadProject, which is given it to find the job's chip.
    ctx.NeedChips();
    Job job;
    const ProjectResult loaded = LoadProject(r.ProjectFile, ctx.chips, job);
    // A warning is written even when the load then fails.
    WarnIfAny(ctx, loaded.warning);
    if (!loaded.ok) {
        ctx.Write(StrFormat("%s The project file \"%s\" cannot be run: %s %s", CT::Error,
                            shown.c_str(), EscapeControls(loaded.text).c_str(), CT::NewLine));
        return false;
    }
    // The job's chip, its configuration words, and each image whose check
    // box is ticked, as the options of a command line would give them.
    if (!job.chip.ChipName.empty()) {
        s.CurrentChip = job.chip;
        r.DeviceText = job.chip.ChipName;
        ctx.Write(StrFormat("%s Support to detect the chip item %s %s", CT::Information,
                            EscapeControls(job.chip.ChipName).c_str(), CT::NewLine));
    }
    // The words are always the job's, and WordsFromProject marks them so; the chip is replaced
    // only when the job names one.
    s.ConfigWords = job.words;
    r.WordsFromProject = 1;
    for (int slot = kSlotFlash; slot <= kSlotDataFlash; ++slot) {
        const JobImage& image = job.images[slot];
        if (!image.enabled || image.current().empty())
            continue;
        const std::string file = EscapeControls(image.current());
        // A missing image stops at once, with the slots before it already set in the settings.
        if (!platform::FileExists(image.current())) {
            ctx.Write(StrFormat("%s Can't find the file on \"%s\" %s", CT::Error, file.c_str(),
                                CT::NewLine));
            return false;
        }
        s.ImagePath[slot] = image.current();
        ctx.Write(
            StrFormat("%s Find the file on \"%s\" %s", CT::Information, file.c_str(), CT::NewLine));
    }
    return true;
}

bool CheckJobRequest(AppContext& ctx) {
    const ConsoleRequest& r = ctx.request;
    const UiSettings& s = ctx.settings;
    auto refuse = [&](const std::string& why) {
        ctx.Write(StrFormat("%s %s %s", CT::Error, why.c_str(), CT::NewLine));
        GetLogger()->Log("%s: refused: %s", kLogError, "CheckJobRequest", why.c_str());
        return false;
    };
    // The checks run in order and the first that fails gives the only Error line; for example
    // /Export with /Import and no /Project reports the pair, not the missing project file.
    if (!IsJobRequest(r)) {
        if (!r.ProjectFile.empty() && !(s.EraseEnabled || s.ProgramEnabled || s.VerifyEnabled))
            return refuse(
                "/Project is used with /Export, /Import or /Operation; nothing would be done.");
        return true;
    }
    if (!r.ExportFile.empty() && !r.ImportFile.empty())
        return refuse("/Export and /Import cannot run together: give one of them.");
    const char* option = r.ExportFile.empty() ? "/Import" : "/Export";
    if (r.ProjectFile.empty())
        return refuse(
            StrFormat("%s needs the project file: give it with /Project:<file.ini>.", option));
    if (s.EraseEnabled || s.ProgramEnabled || s.VerifyEnabled)
        return refuse(StrFormat("%s runs alone: leave out /Operation.", option));
    // Only an export needs an existing project file; an import writes it.
    if (!r.ExportFile.empty() && !platform::FileExists(r.ProjectFile))
        return refuse(
            StrFormat("Can't find the project file %s.", EscapeControls(r.ProjectFile).c_str()));
    return true;
}

int RunJobOperation(AppContext& ctx) {
    // Any request with an export file exports, so this relies on CheckJobRequest having refused
    // /Export together with /Import.
    return ctx.request.ExportFile.empty() ? ImportJob(ctx) : ExportJob(ctx);
}

}  // namespace bw
