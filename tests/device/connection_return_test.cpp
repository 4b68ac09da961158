// The way back to a lost device, on the fake clock: whatever moment of the return's cycle
// the device answers again at, it is identified within three seconds of it, and while it
// is away its port is asked no more than once a cycle. The device is the stand-in's Modbus
// side, answering on a pseudo-terminal from the test's own loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DeviceTestUtil.h"
#include "device/ActionManager.h"
#include "sim/SimDeviceModel.h"
#include "sim/SimSlave.h"

namespace {

// The far end of the port: takes each request the program sent and, while the device is
// there, answers it as the stand-in does.
class Device {
public:
    Device() : model_(SimModelConfig{}), slave_(model_) { fcntl(pty_.MasterFd(), F_SETFL, O_NONBLOCK); }
    bool Ok() const { return pty_.Ok(); }
    const std::string &Path() const { return pty_.SlavePath(); }
    int Requests() const { return requests_; }

    // True when a reply was written.
    bool Serve(bool present)
    {
        uint8_t buf[256];
        ssize_t n;
        while ((n = read(pty_.MasterFd(), buf, sizeof buf)) > 0)
            rx_.insert(rx_.end(), buf, buf + n);
        bool replied = false;
        // The search only reads, and a read request is eight bytes.
        constexpr size_t kRead = 8;
        while (rx_.size() >= kRead) {
            ++requests_;
            if (present) {
                const std::vector<uint8_t> reply = slave_.HandleFrame(rx_.data(), kRead);
                replied = !reply.empty() && pty_.Write(reply);
            }
            rx_.erase(rx_.begin(), rx_.begin() + kRead);
        }
        return replied;
    }

private:
    testkit::Pty pty_;
    SimDeviceModel model_;
    SimSlave slave_;
    std::vector<uint8_t> rx_;
    int requests_ = 0;
};

// How the device went away.
enum class Loss {
    Silent,        // it stops answering: the link drops after its time-outs
    DroppedEarly,  // the link is dropped before the time-outs have counted to their limit
    PortGone,      // its port disappears (a by-id name of an unplugged adapter) and comes back
};

struct Outcome {
    bool Back = false;
    uint32_t TookMs = 0;   // from the device answering again to it identified
    int RequestsAway = 0;  // requests the port was sent while the device was away
};

class ConnectionReturn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConsecutiveTimeouts = 0;
        char dir[] = "/tmp/qv-return-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override
    {
        ConsecutiveTimeouts = 0;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Connects, loses the device the given way, and has it answer again awayMs after the
    // loss, running the way back until it is identified or ten seconds have passed since.
    Outcome Run(Loss loss, uint32_t awayMs)
    {
        Outcome out;
        Device device;
        EXPECT_TRUE(device.Ok());
        const std::string link = dir_ + "/device";
        std::filesystem::remove(link);
        std::filesystem::create_symlink(device.Path(), link);
        cActionManager m;
        testutil::FakeClock clock(GetTickCount32());
        ConsecutiveTimeouts = 0;
        bool present = true;
        // Requests queued on the port less those the device has taken: the port's thread
        // moves bytes in real time, so the fake clock waits for them (and for a reply to be
        // in the port) before it moves on. A request the port holds for the frame's silence
        // after a reply goes only once the clock has moved past it.
        uint64_t unheardBase = 0;
        auto heldForSilence = [&] {
            return GetTickCountUs() - m.Shell.Port.LastRxUs() < static_cast<uint64_t>(m.Shell.FrameGapUs());
        };
        auto serve = [&] {
            const size_t before = m.Shell.Port.RxCount();
            if (device.Serve(present))
                testutil::WaitUntil([&] { return m.Shell.Port.RxCount() > before || !m.Shell.Port.IsOpen(); }, 2000,
                                    [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); });
        };
        auto advance = [&] {
            if (!m.Shell.Port.IsOpen())
                unheardBase = m.Shell.Stats.Requests - static_cast<uint64_t>(device.Requests());
            else
                testutil::WaitUntil(
                    [&] {
                        return heldForSilence() ||
                               m.Shell.Stats.Requests - unheardBase <= static_cast<uint64_t>(device.Requests());
                    },
                    2000,
                    [&] {
                        serve();
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    });
            clock.Advance(1);
        };

        m.Connection.Begin({link});
        ConnectionController::Result r = ConnectionController::Result::Busy;
        for (int i = 0; i < 100000 && r == ConnectionController::Result::Busy; ++i) {
            serve();
            r = m.Connection.Step();
            if (m.Connection.Pause())
                advance();
        }
        EXPECT_EQ(r, ConnectionController::Result::Found);
        if (r != ConnectionController::Result::Found)
            return out;

        present = false;
        if (loss == Loss::PortGone)
            std::filesystem::remove(link);
        if (loss == Loss::DroppedEarly) {
            m.Shell.ConnectionLost();
        } else {
            // Read on until the time-outs drop the link.
            ModbusAction *v = m.Variable(MString(u"Adc.U_Accu"));
            for (int i = 0; i < 100000 && m.Identified; ++i) {
                if (v->State != mbsRequested && v->State != mbsSent)
                    v->State = mbsRequested;
                serve();
                m.TickScheduler();
                m.ServeLine(0);
                advance();
            }
        }
        EXPECT_FALSE(m.Identified);
        const int requestsBefore = device.Requests();
        const uint32_t backAt = clock.Now() + awayMs;
        for (int i = 0; i < 1000000; ++i) {
            if (!present && TickDiff(clock.Now(), backAt) >= 0) {
                present = true;
                out.RequestsAway = device.Requests() - requestsBefore;
                if (loss == Loss::PortGone)
                    std::filesystem::create_symlink(device.Path(), link);
            }
            serve();
            if (m.Connection.StepReturn() == ConnectionController::Result::Found) {
                out.Back = true;
                out.TookMs = clock.Now() - backAt;
                break;
            }
            if (TickDiff(clock.Now(), backAt + 10000) > 0)
                break;
            if (m.Connection.Pause())
                advance();
        }
        m.Connection.EndReturn();
        m.Connection.Abandon();
        return out;
    }

    std::string dir_;
};

TEST_F(ConnectionReturn, TheDeviceIsBackWithinThreeSecondsWhateverMomentItAnswersAgain)
{
    const struct {
        const char *Name;
        Loss How;
    } losses[] = {
        {"silent", Loss::Silent},
        {"dropped before the time-outs' limit", Loss::DroppedEarly},
        {"port gone", Loss::PortGone},
    };
    for (const auto &loss : losses) {
        uint32_t slowest = 0;
        // Every tenth of a second over more than two whole cycles of the way back.
        for (uint32_t away = 0; away <= 3400; away += 100) {
            SCOPED_TRACE(std::string(loss.Name) + ", back after " + std::to_string(away) + " ms");
            const Outcome o = Run(loss.How, away);
            ASSERT_TRUE(o.Back);
            EXPECT_LE(o.TookMs, 3000u);
            slowest = std::max(slowest, o.TookMs);
        }
        std::cerr << loss.Name << ": back within " << slowest << " ms at the slowest\n";
    }
}

// Meanwhile a silent port is asked once a cycle (a pause and the device type's reply
// time), however the link was lost, and a port that is gone is never written to.
TEST_F(ConnectionReturn, ADeviceAwayIsAskedOnceACycle)
{
    constexpr uint32_t kAwayMs = 20000;
    constexpr uint32_t kTypeReplyMs = 500;
    constexpr int kMost = kAwayMs / (ConnectionController::kReturnPeriodMs + kTypeReplyMs) + 1;
    for (const Loss how : {Loss::Silent, Loss::DroppedEarly}) {
        SCOPED_TRACE(how == Loss::Silent ? "silent" : "dropped early");
        const Outcome o = Run(how, kAwayMs);
        ASSERT_TRUE(o.Back);
        EXPECT_GE(o.RequestsAway, kMost / 2);
        EXPECT_LE(o.RequestsAway, kMost);
    }
    const Outcome gone = Run(Loss::PortGone, kAwayMs);
    ASSERT_TRUE(gone.Back);
    EXPECT_EQ(gone.RequestsAway, 0);
}

}  // namespace
