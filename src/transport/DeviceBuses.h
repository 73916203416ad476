#pragma once
// The two device seams a process uses. The executable fills them at start-up:
// the simulated bench's buses when BURNWRIGHT_SIM names a bench folder, the
// machine's (SCSI generic, hidraw) otherwise. Handed by reference to every
// command class; tests hand their own fakes.
#include <string>

#include "transport/HidBus.h"
#include "transport/ScsiBus.h"

namespace bw {

struct DeviceBuses {
    IScsiBus* scsi = nullptr;
    IHidBus* hid = nullptr;
    // Where a writer that no node of these buses stands for (the ICE
    // library's dongle) is locked for a run: the bench folder for the
    // simulated bench; empty: the machine's shared lock folder.
    std::string lockFolder;
    // The writer the run is kept on (/Writer:, see WriterFilter), empty for
    // the first writer found. Writers beside these buses (the ICE library's
    // dongle) are then left alone.
    std::string writer;
};

}  // namespace bw
