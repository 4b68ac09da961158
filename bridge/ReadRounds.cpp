#include "bridge/ReadRounds.h"

#include "core/MicroClock.h"

namespace {

bool Settled(const ModbusAction *v)
{
    return v->State != mbsRequested && v->State != mbsSent;
}

// Whether `next` starts where `v` ends, so that one block read may take both.
bool Continues(const ModbusAction *v, const ModbusAction *next)
{
    return v != nullptr && IsRegisterArea(v->Area) && next->Area == v->Area && next->SlaveAddress == v->SlaveAddress &&
           !v->ReadAlone && !next->ReadAlone && v->RegAddress + v->RegCount == next->RegAddress;
}

}  // namespace

ReadRounds::ReadRounds(std::vector<std::string> names, int intervalMs) : intervalMs_(intervalMs)
{
    for (std::string &name : names) {
        Watched w;
        w.Name = std::move(name);
        watched_.push_back(std::move(w));
    }
}

void ReadRounds::Attach(ModbusShell &shell, const std::set<std::string> &settings)
{
    for (Watched &w : watched_) {
        w.Setting = settings.count(w.Name) != 0;
        w.Variable = shell.FindVariable(MString::FromUtf8(w.Name));
        w.Awaiting = false;
        w.Queued = false;
    }
    maxRead_ = shell.MaxReadRegisters;
    due_.clear();
    started_ = false;
}

void ReadRounds::Detach()
{
    for (Watched &w : watched_) {
        w.Variable = nullptr;
        w.Awaiting = false;
        w.Queued = false;
        w.HasPublished = false;
        w.Published.clear();
    }
    due_.clear();
}

void ReadRounds::StartRoundIfDue(uint32_t now)
{
    if (started_ && TickDiff(now, lastRound_) < intervalMs_)
        return;
    started_ = true;
    lastRound_ = now;
    for (size_t i = 0; i < watched_.size(); ++i) {
        Watched &w = watched_[i];
        if (w.Queued || w.Awaiting || w.Variable == nullptr)
            continue;
        w.Queued = true;
        due_.push_back(i);
    }
}

void ReadRounds::Feed(const std::string &skip)
{
    // The exchanges the marked reads make: a read joins the one before it when it continues
    // its registers within the cap, as the shell will then read them as one block.
    size_t exchanges = 0;
    const ModbusAction *tail = nullptr;
    uint32_t tailRegisters = 0;
    const auto take = [&](const ModbusAction *v) {
        if (Continues(tail, v) && tailRegisters + v->RegCount <= maxRead_) {
            tailRegisters += v->RegCount;
        } else {
            ++exchanges;
            tailRegisters = v->RegCount;
        }
        tail = v;
    };
    for (const Watched &w : watched_)
        if (w.Awaiting && w.Variable != nullptr)
            take(w.Variable);
    while (!due_.empty()) {
        Watched &w = watched_[due_.front()];
        if (w.Variable != nullptr && w.Name != skip) {
            const bool joins = Continues(tail, w.Variable) && tailRegisters + w.Variable->RegCount <= maxRead_;
            if (!joins && exchanges >= kReadWindow)
                break;
            take(w.Variable);
            if (Settled(w.Variable))
                w.Variable->State = mbsRequested;
            w.Awaiting = true;
        }
        due_.pop_front();
        w.Queued = false;
    }
}

void ReadRounds::Collect(const std::string &skip, const std::function<void(Watched &)> &done)
{
    for (Watched &w : watched_) {
        if (!w.Awaiting || w.Variable == nullptr || !Settled(w.Variable) || w.Name == skip)
            continue;
        w.Awaiting = false;
        if (w.Variable->State == mbsDone)
            done(w);
    }
}

void ReadRounds::ReadAgain(const std::string &name)
{
    if (Watched *w = Find(name); w != nullptr && w->Variable != nullptr) {
        w->Variable->State = mbsRequested;
        w->Awaiting = true;
    }
}

bool ReadRounds::Busy() const
{
    if (!due_.empty())
        return true;
    for (const Watched &w : watched_)
        if (w.Awaiting)
            return true;
    return false;
}

int32_t ReadRounds::UntilNextRound(uint32_t now) const
{
    return intervalMs_ - TickDiff(now, lastRound_);
}

ReadRounds::Watched *ReadRounds::Find(const std::string &name)
{
    for (Watched &w : watched_)
        if (w.Name == name)
            return &w;
    return nullptr;
}
