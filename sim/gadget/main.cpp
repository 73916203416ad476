// burnwright-gadget: one writer of a simulated bench on a real USB bus. A
// Linux USB gadget (configfs) with a FunctionFS function gives the program
// the device side of the bus; the machine's own drivers (usb-storage, sd, sg;
// usbhid, hidraw) then see the bench's writer as they would see the real one.
//
//   burnwright-gadget BENCH DEVICE FFS_DIR [--verbose]
//
// DEVICE is a bench device name (icp0, bank0, ...): a writer on the bench's
// mass-storage bus becomes a bulk-only mass-storage function
// (BulkOnlyTarget.h), the ICP dongle on its HID bus a HID function
// (HidGadgetFunction.h). FFS_DIR is where the function's FunctionFS instance
// is mounted. The program writes the descriptors, opens the endpoint files
// (ep1, and ep2 for mass storage) and serves them; bind the gadget to a UDC
// once ep1 exists. Unbinding and binding again (a re-plug) is served as long
// as the program runs. Every request goes through the bench (its lock, its
// faults, its memory files), so the memories are the bench's own afterwards.
//
// Exit status: 0 stopped by SIGTERM or SIGINT; 1 set-up failed (the reason on
// stderr); 2 wrong command line; 3 the bench says the device went away
// (disconnect fault, or the device is no longer on the bench): the program
// closes its files, and FunctionFS then takes the device off the bus as if
// its cable was pulled.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/BulkOnlyTarget.h"
#include "lib/DeviceProfile.h"
#include "lib/HidGadgetFunction.h"
#include "lib/SimBench.h"
#include "lib/UsbFunctionDescriptors.h"

namespace {

using namespace bw::sim;

constexpr int kStopped = 0;
constexpr int kSetupFailed = 1;
constexpr int kUsage = 2;
constexpr int kDeviceGone = 3;

// How long the workers get to notice a stop before the process leaves anyway
// (the kernel then ends their transfers when it closes the files).
constexpr auto kStopLimit = std::chrono::seconds(3);
constexpr auto kStopPoll = std::chrono::milliseconds(10);
// The longest the input-report sender waits before it looks at the stop flag.
constexpr auto kQueuePoll = std::chrono::milliseconds(200);
// A pause after an endpoint error, so that a disabled function is not spun on.
constexpr auto kErrorPause = std::chrono::milliseconds(10);

std::string g_name;
bool g_verbose = false;
std::atomic<bool> g_stop{false};
std::atomic<bool> g_gone{false};

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "burnwright-gadget %s: %s\n", g_name.c_str(), text);
}

// An open file of the FunctionFS instance, closed with the object.
class Endpoint {
public:
    Endpoint() = default;
    explicit Endpoint(int fd) : fd_(fd) {}
    ~Endpoint() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Endpoint(Endpoint&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Endpoint& operator=(Endpoint&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    static Endpoint Open(const std::string& path) { return Endpoint(::open(path.c_str(), O_RDWR)); }
    bool ok() const { return fd_ >= 0; }
    // One read or write: bytes moved, or -errno (EINTR when a stop or a
    // reset interrupted it, ESHUTDOWN when the host side went away).
    ssize_t Read(void* data, size_t length) const {
        ssize_t n = ::read(fd_, data, length);
        return n < 0 ? -errno : n;
    }
    ssize_t Write(const void* data, size_t length) const {
        ssize_t n = ::write(fd_, data, length);
        return n < 0 ? -errno : n;
    }
    // FunctionFS halts an IN endpoint that is read (and an OUT endpoint that
    // is written): the host sees a STALL.
    void HaltIn() const {
        uint8_t byte = 0;
        (void)::read(fd_, &byte, 1);
    }
    void HaltOut() const {
        uint8_t byte = 0;
        (void)::write(fd_, &byte, 1);
    }

private:
    int fd_ = -1;
};

void WakeMain() {
    ::kill(::getpid(), SIGUSR2);
}

void DeviceGone(const std::string& why) {
    Log("the device went away (%s): leaving the bus", why.c_str());
    g_gone = true;
    WakeMain();
}

// A worker thread and whether its body has returned.
class Workers {
public:
    ~Workers() { Stop(); }
    pthread_t Start(std::function<void()> body) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([body = std::move(body), done] {
                                body();
                                *done = true;
                            }),
                            done});
        return threads_.back().thread.native_handle();
    }
    // Wakes each worker until it has seen the stop flag (a signal that lands
    // just before a blocking call is not seen by it), then joins it. A worker
    // that does not end in time ends the process: the kernel then closes the
    // endpoint files and with them its transfer.
    void Stop() {
        g_stop = true;
        const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
        for (Thread& t : threads_) {
            while (!*t.done) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    Log("a worker did not stop in time");
                    std::fflush(stderr);
                    _exit(g_gone ? kDeviceGone : kStopped);
                }
                pthread_kill(t.thread.native_handle(), SIGUSR1);
                std::this_thread::sleep_for(kStopPoll);
            }
            t.thread.join();
        }
        threads_.clear();
    }

private:
    struct Thread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Thread> threads_;
};

// The part of ep0 both functions share: events, and what a control request
// that the function does not know gets (a stall).
void Stall(const Endpoint& ep0, const SetupPacket& setup) {
    uint8_t byte = 0;
    if (setup.ToHost())
        (void)ep0.Read(&byte, 0);
    else
        (void)ep0.Write(&byte, 0);
}

void Acknowledge(const Endpoint& ep0) {
    uint8_t byte = 0;
    (void)ep0.Read(&byte, 0);
}

// Reads ep0 until a stop; hands each control request to `setup`, and each
// other event to `other`.
template <typename OnSetup, typename OnEvent>
void ServeControl(const Endpoint& ep0, OnSetup setup, OnEvent other) {
    uint8_t buffer[kFunctionEventSize * 4];
    while (!g_stop && !g_gone) {
        ssize_t n = ep0.Read(buffer, sizeof buffer);
        if (n < 0) {
            if (n != -EINTR) {
                Log("ep0: %s", std::strerror(static_cast<int>(-n)));
                std::this_thread::sleep_for(kErrorPause);
            }
            continue;
        }
        for (const FunctionEventRecord& event :
             ParseFunctionEvents(buffer, static_cast<size_t>(n))) {
            if (event.type == FunctionEvent::Setup) {
                setup(event.setup);
            } else {
                Log("%s", FunctionEventName(event.type));
                other(event.type);
            }
        }
    }
}

// --- mass storage --------------------------------------------------------------

class MassStorageFunction {
public:
    MassStorageFunction(std::unique_ptr<bw::IScsiDevice> device, Endpoint ep0, Endpoint in,
                        Endpoint out)
        : device_(std::move(device)),
          target_(*device_),
          ep0_(std::move(ep0)),
          in_(std::move(in)),
          out_(std::move(out)) {}

    void Run(Workers& workers);

private:
    static constexpr uint8_t kGetMaxLun = 0xFE;
    static constexpr uint8_t kBulkOnlyReset = 0xFF;

    void Control() {
        ServeControl(
            ep0_,
            [this](const SetupPacket& s) {
                if (s.requestType == 0xA1 && s.request == kGetMaxLun && s.length >= 1) {
                    const uint8_t lun = 0;
                    (void)ep0_.Write(&lun, 1);
                } else if (s.requestType == 0x21 && s.request == kBulkOnlyReset && s.length == 0) {
                    // The host gave up on a command: abandon what the bulk
                    // side is doing and wait for a new command wrapper.
                    Log("bulk-only reset");
                    reset_ = true;
                    pthread_kill(bulkThread_, SIGUSR1);
                    Acknowledge(ep0_);
                } else {
                    Stall(ep0_, s);
                }
            },
            [](FunctionEvent) {});
    }

    // Pauses after an endpoint error; false when the command is abandoned.
    bool Continue(ssize_t result, const char* what) {
        if (result >= 0)
            return true;
        if (result != -EINTR && result != -ESHUTDOWN && result != -ECONNRESET)
            Log("%s: %s", what, std::strerror(static_cast<int>(-result)));
        if (result != -EINTR)
            std::this_thread::sleep_for(kErrorPause);
        return false;
    }

    bool ReceiveAll(uint8_t* data, size_t length) {
        size_t got = 0;
        while (got < length) {
            ssize_t n = out_.Read(data + got, length - got);
            if (!Continue(n, "data out"))
                return false;
            if (n == 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

    void Bulk() {
        uint8_t raw[kHighSpeedBulkPacket];
        std::vector<uint8_t> buffer;
        while (!g_stop && !g_gone) {
            ssize_t n = out_.Read(raw, sizeof raw);
            if (!Continue(n, "command wrapper"))
                continue;
            reset_ = false;
            auto command = ParseCommandWrapper(raw, static_cast<size_t>(n));
            if (!command) {
                // Not a valid wrapper: both bulk endpoints stall until the
                // host's reset recovery.
                Log("not a command wrapper (%zd bytes): stalling", n);
                in_.HaltIn();
                out_.HaltOut();
                continue;
            }
            if (!command->toHost && command->dataLength > 0) {
                const size_t keep =
                    std::min<size_t>(command->dataLength, BulkOnlyTarget::kMaxTransfer);
                buffer.resize(keep);
                if (!ReceiveAll(buffer.data(), keep))
                    continue;
                // A longer data phase than the drive takes is read and dropped.
                std::vector<uint8_t> spill(kHighSpeedBulkPacket * 8);
                bool received = true;
                for (size_t rest = command->dataLength - keep; rest > 0 && received;) {
                    const size_t piece = std::min(rest, spill.size());
                    received = ReceiveAll(spill.data(), piece);
                    rest -= piece;
                }
                if (!received)
                    continue;
            }
            BulkOnlyOutcome outcome = target_.Run(*command, buffer);
            if (g_verbose)
                Log("CDB %02X %02X, %u bytes %s: status %u, residue %u", command->cdb[0],
                    command->cdb[1], command->dataLength, command->toHost ? "in" : "out",
                    static_cast<unsigned>(outcome.status), outcome.residue);
            if (outcome.gone) {
                DeviceGone(outcome.why);
                return;
            }
            if (command->toHost && command->dataLength > 0) {
                if (outcome.dataIn > 0 &&
                    !Continue(in_.Write(buffer.data(), outcome.dataIn), "data in"))
                    continue;
                // Less than asked for, and no short packet to say so: stall.
                if (outcome.dataIn < command->dataLength &&
                    outcome.dataIn % kFullSpeedBulkPacket == 0)
                    in_.HaltIn();
            }
            if (reset_)
                continue;
            auto status = StatusWrapper(command->tag, outcome.residue, outcome.status);
            (void)Continue(in_.Write(status.data(), status.size()), "status wrapper");
        }
    }

    std::unique_ptr<bw::IScsiDevice> device_;
    BulkOnlyTarget target_;
    Endpoint ep0_;
    Endpoint in_;
    Endpoint out_;
    pthread_t bulkThread_{};
    std::atomic<bool> reset_{false};
};

// --- HID ------------------------------------------------------------------------

class HidFunction {
public:
    explicit HidFunction(std::unique_ptr<bw::IHidDevice> device)
        : device_(std::move(device)), function_(*device_) {}

    // The endpoint files exist once the descriptors are written.
    void Run(Workers& workers, Endpoint ep0, Endpoint in);

    std::vector<uint8_t> Descriptors() const {
        return HidDescriptors(static_cast<uint16_t>(function_.reportDescriptor().size()),
                              function_.inputReportLength());
    }

private:
    void Control() {
        std::vector<uint8_t> data;
        ServeControl(
            ep0_,
            [&](const SetupPacket& s) {
                ControlAnswer answer;
                if (!s.ToHost() && function_.TakesData(s)) {
                    data.assign(s.length, 0);
                    ssize_t n = ep0_.Read(data.data(), data.size());
                    if (n < 0) {
                        Log("control data: %s", std::strerror(static_cast<int>(-n)));
                        return;
                    }
                    answer = function_.Control(s, data.data(), static_cast<size_t>(n));
                } else {
                    answer = function_.Control(s);
                    switch (answer.kind) {
                        case ControlAnswer::Kind::Data:
                            (void)ep0_.Write(answer.data.data(), answer.data.size());
                            break;
                        case ControlAnswer::Kind::Done:
                            // The status stage: nothing more to read or send.
                            if (s.ToHost())
                                (void)ep0_.Write(nullptr, 0);
                            else
                                Acknowledge(ep0_);
                            break;
                        case ControlAnswer::Kind::Stall:
                            Stall(ep0_, s);
                            break;
                    }
                }
                if (g_verbose)
                    Log("request %02X %02X %04X, %u bytes: %s", s.requestType, s.request, s.value,
                        s.length,
                        answer.kind == ControlAnswer::Kind::Stall ? "stalled" : "answered");
                if (function_.gone()) {
                    DeviceGone(function_.why());
                    return;
                }
                if (auto report = function_.NextInputReport()) {
                    std::lock_guard<std::mutex> hold(mutex_);
                    queue_.push_back(std::move(*report));
                    ready_.notify_one();
                }
            },
            [this](FunctionEvent type) {
                // A new connection starts without the old one's reports.
                if (type == FunctionEvent::Disable || type == FunctionEvent::Unbind) {
                    std::lock_guard<std::mutex> hold(mutex_);
                    queue_.clear();
                }
            });
    }

    // Input reports go out one at a time, each when the host polls for it.
    void SendReports() {
        while (!g_stop && !g_gone) {
            std::vector<uint8_t> report;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                if (!ready_.wait_for(hold, kQueuePoll, [this] { return !queue_.empty(); }))
                    continue;
                report = std::move(queue_.front());
                queue_.pop_front();
            }
            ssize_t n = in_.Write(report.data(), report.size());
            if (n < 0 && n != -EINTR && n != -ESHUTDOWN)
                Log("input report: %s", std::strerror(static_cast<int>(-n)));
        }
    }

    std::unique_ptr<bw::IHidDevice> device_;
    HidGadgetFunction function_;
    Endpoint ep0_;
    Endpoint in_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::vector<uint8_t>> queue_;
};

// --- start and stop -----------------------------------------------------------------

void OnInterrupt(int) {}

bool WriteBlock(const Endpoint& ep0, const std::vector<uint8_t>& block, const char* what) {
    ssize_t n = ep0.Write(block.data(), block.size());
    if (n != static_cast<ssize_t>(block.size())) {
        Log("writing the %s: %s", what, n < 0 ? std::strerror(static_cast<int>(-n)) : "short");
        return false;
    }
    return true;
}

Endpoint OpenEndpoint(const std::string& ffs, const char* name) {
    Endpoint ep = Endpoint::Open(ffs + "/" + name);
    if (!ep.ok())
        Log("%s/%s: %s", ffs.c_str(), name, std::strerror(errno));
    return ep;
}

void MassStorageFunction::Run(Workers& workers) {
    bulkThread_ = workers.Start([this] { Bulk(); });
    workers.Start([this] { Control(); });
}

void HidFunction::Run(Workers& workers, Endpoint ep0, Endpoint in) {
    ep0_ = std::move(ep0);
    in_ = std::move(in);
    workers.Start([this] { SendReports(); });
    workers.Start([this] { Control(); });
}

int Usage() {
    std::fprintf(stderr, "usage: burnwright-gadget BENCH DEVICE FFS_DIR [--verbose]\n");
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5)
        return Usage();
    if (argc == 5) {
        if (std::strcmp(argv[4], "--verbose") != 0)
            return Usage();
        g_verbose = true;
    }
    const std::string bench = argv[1];
    g_name = argv[2];
    const std::string ffs = argv[3];

    // The stop signals and the workers' "gone" go to sigwait below; SIGUSR1
    // interrupts a worker's blocking endpoint call (no SA_RESTART).
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGINT);
    sigaddset(&waited, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    struct sigaction interrupt = {};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGUSR1, &interrupt, nullptr);

    std::string why;
    auto sim = OpenBench(bench, &why);
    if (!sim) {
        Log("no bench in %s: %s", bench.c_str(), why.c_str());
        return kSetupFailed;
    }
    auto description = sim->Describe(&why);
    const DeviceRecord* record = description ? description->Find(g_name) : nullptr;
    if (!record) {
        Log("not on the bench %s %s", bench.c_str(), why.c_str());
        return kSetupFailed;
    }
    const bool mass = ScsiIdentityOf(*record).has_value();
    if (!mass && !IsHidDongle(*record)) {
        Log("is on neither the mass-storage nor the HID bus");
        return kSetupFailed;
    }
    Endpoint ep0 = OpenEndpoint(ffs, "ep0");
    if (!ep0.ok())
        return kSetupFailed;

    // Declared before the workers, so that they outlive them.
    std::unique_ptr<MassStorageFunction> storage;
    std::unique_ptr<HidFunction> hid;
    Workers workers;
    if (mass) {
        auto device = sim->scsi().Open(g_name, &why);
        if (!device) {
            Log("cannot open: %s", why.c_str());
            return kSetupFailed;
        }
        if (!WriteBlock(ep0, BulkOnlyDescriptors(), "descriptors") ||
            !WriteBlock(ep0, FunctionStrings("Burnwright bench writer"), "strings"))
            return kSetupFailed;
        Endpoint in = OpenEndpoint(ffs, "ep1");
        Endpoint out = OpenEndpoint(ffs, "ep2");
        if (!in.ok() || !out.ok())
            return kSetupFailed;
        storage = std::make_unique<MassStorageFunction>(std::move(device), std::move(ep0),
                                                        std::move(in), std::move(out));
        storage->Run(workers);
    } else {
        auto device = sim->hid().Open(g_name, &why);
        if (!device) {
            Log("cannot open: %s", why.c_str());
            return kSetupFailed;
        }
        hid = std::make_unique<HidFunction>(std::move(device));
        if (!WriteBlock(ep0, hid->Descriptors(), "descriptors") ||
            !WriteBlock(ep0, FunctionStrings("Burnwright bench dongle"), "strings"))
            return kSetupFailed;
        Endpoint in = OpenEndpoint(ffs, "ep1");
        if (!in.ok())
            return kSetupFailed;
        hid->Run(workers, std::move(ep0), std::move(in));
    }
    Log("serving (%s)", mass ? "mass storage" : "HID");

    int signal = 0;
    sigwait(&waited, &signal);
    workers.Stop();
    Log("stopped%s", g_gone ? " (the device went away)" : "");
    return g_gone ? kDeviceGone : kStopped;
}
