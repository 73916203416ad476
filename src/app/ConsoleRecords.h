#pragma once
// The production records around one console operation. A run that programs
// (the ICP operation online and offline, the Bank operation, an external
// writer program given a job file) is recorded: the store is opened before
// the operation touches a chip, and the run's record is written after it,
// with the status the process ends with.
//
//   ConsoleRecords records(ctx);
//   if (!records.Prepare()) -> status 1, nothing run (the Error line is written)
//   ... the operation (ctx.witness is the run's witness meanwhile) ...
//   status = records.Finish(status);
//
// Error lines: one for a store that cannot be opened, one for a record that
// cannot be written (the status then becomes 1, or stays 130/143 for a
// stopped run); both name the store without its password.
#include <memory>
#include <string>

#include "app/AppContext.h"
#include "app/RunRecording.h"

namespace bw {

class ConsoleRecords {
public:
    explicit ConsoleRecords(AppContext& ctx);
    // Gives the context its witness and console back.
    ~ConsoleRecords();
    ConsoleRecords(const ConsoleRecords&) = delete;
    ConsoleRecords& operator=(const ConsoleRecords&) = delete;

    // Opens the records when the chosen operation is recorded (or takes a
    // serial number from them). False with one Error line written: the
    // operation must not run, the status is 1.
    bool Prepare();
    // Writes the record of the run (when one began) with `status`; the
    // status to end with.
    int Finish(int status);

    // The chosen operation is a run the records keep.
    static bool Recorded(const AppContext& ctx);

private:
    class ErrorNotingSink;

    AppContext& ctx_;
    IConsoleSink* console_;
    IRunWitness* witness_;
    std::unique_ptr<RunRecording> recording_;
    std::unique_ptr<ErrorNotingSink> sink_;
};

}  // namespace bw
