// What the MQTT side of the bridge sustains: rounds of 120 retained value messages through
// the bridge's broker link to Debian's broker on loopback, until a subscriber has them all.
// And the bridge as a whole: its round of every readable variable (--names '*') from the
// stand-in paced at 9600 baud to the broker.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "bridge/MqttLink.h"
#include "bridge/MqttTestUtil.h"
#include "device/ChildProcess.h"
#include "device/ModbusAction.h"
#include "device/RegisterMap.h"
#include "values/MString.h"

namespace {

// The broker's configuration lives in a directory of its own, removed at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        char dir[] = "/tmp/qv-bench-broker-XXXXXX";
        if (mkdtemp(dir) != nullptr)
            path_ = dir;
    }
    ~ScratchDir()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

void BM_PublishRoundOf120Values(benchmark::State &state)
{
    ScratchDir dir;
    testutil::Broker broker(dir.Path());
    if (!broker.Start()) {
        state.SkipWithError(("no broker: " + broker.Stderr()).c_str());
        return;
    }
    testutil::Subscriber counter(broker.Port(), "bench/#");
    MqttLinkSettings s;
    s.Host = "127.0.0.1";
    s.Port = broker.Port();
    s.ClientId = "qv-bench";
    s.WillTopic = "bench/dev/status";
    s.WillPayload = "offline";
    s.Subscription = "bench/dev/set/+";
    std::ostringstream log;
    auto link = MakeMosquittoLink(s, log);
    for (int i = 0; i < 500 && !link->IsConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the counter's subscription
    if (!link->IsConnected()) {
        state.SkipWithError(("no broker: " + log.str()).c_str());
        return;
    }
    std::vector<std::string> topics;
    for (const MbVariableRow &row : DeviceRegisterMap())
        topics.push_back("bench/dev/" + MString(row.Name).ToUtf8());
    long expected = long(counter.Size());
    long lost = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (const std::string &t : topics)
            link->Publish(t, std::to_string(round) + ".12345", true, 0);
        expected += long(topics.size());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (long(counter.Size()) < expected && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        lost += expected - long(counter.Size());
        expected = long(counter.Size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(topics.size()));
    state.counters["lost"] = double(lost);
    link->Close();
}
BENCHMARK(BM_PublishRoundOf120Values)->Unit(benchmark::kMillisecond)->UseRealTime();

// A program of this build, found from the benchmark's own place.
std::string BuiltProgram(const std::string &relative)
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    const std::string exe(self, static_cast<size_t>(n));
    return exe.substr(0, exe.find_last_of('/')) + "/../" + relative;
}

void BM_BridgeRoundOfAllVariables(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    ScratchDir dir;
    testutil::Broker broker(dir.Path());
    if (!broker.Start()) {
        state.SkipWithError(("no broker: " + broker.Stderr()).c_str());
        return;
    }
    std::map<std::string, bool> readable;
    for (const MbVariableRow &row : DeviceRegisterMap())
        if (row.Access != mbaWrite)
            readable[MString(row.Name).ToUtf8()] = true;
    int run = 0;
    size_t published = 0;
    for (auto _ : state) {
        // A prefix per run: the broker's retained values of the last run are not this one's.
        const std::string prefix = "bench" + std::to_string(++run);
        testutil::ChildProcess sim;
        if (!sim.Start({BuiltProgram("sim/quintavolte-sim"), "--line-rate", "9600"})) {
            state.SkipWithError("the stand-in did not start");
            return;
        }
        const std::string tty = sim.FirstLine();
        testutil::Subscriber watch(broker.Port(), prefix + "/#");
        testutil::ChildProcess bridge;
        if (tty.empty() || !watch.Connected() ||
            !bridge.Start({BuiltProgram("cli/quintavolte-cli"), "--port", tty, "mqtt", "--broker",
                           "127.0.0.1:" + std::to_string(broker.Port()), "--prefix", prefix, "--interval", "10",
                           "--names", "*"})) {
            state.SkipWithError("the bridge did not start");
            return;
        }
        // Each message is stamped as it is seen: from the device online to the first value
        // of the last readable variable.
        Clock::time_point online{}, last{};
        std::map<std::string, bool> seen;
        size_t looked = 0;
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (seen.size() < readable.size() && Clock::now() < end) {
            const auto messages = watch.Messages();
            const auto now = Clock::now();
            for (; looked < messages.size(); ++looked) {
                const std::string &topic = messages[looked].Topic;
                const size_t slash = topic.find('/', prefix.size() + 1);
                const std::string sub = slash == std::string::npos ? std::string() : topic.substr(slash + 1);
                if (sub == "status" && messages[looked].Payload == "online")
                    online = now;
                else if (readable.count(sub) != 0 && seen.emplace(sub, true).second)
                    last = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (online == Clock::time_point{} || seen.size() < readable.size()) {
            state.SkipWithError(("a round did not end: " + std::to_string(seen.size()) + " of " +
                                 std::to_string(readable.size()) + " values\n" + bridge.Stderr())
                                    .c_str());
            return;
        }
        published = seen.size();
        state.SetIterationTime(std::chrono::duration<double>(last - online).count());
    }
    state.counters["variables"] = static_cast<double>(published);
}
BENCHMARK(BM_BridgeRoundOfAllVariables)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
