#pragma once

// Attribution of main-thread gaps. SlowEventApp<QGuiApplication> (or <QApplication>) times each
// top-level event delivery on the main thread; a watchdog thread takes a stack sample of the
// main thread every few ms while a delivery runs long or while the StallProbe has not fired for
// a while. SlowEvents::print() lists the slow deliveries (receiver, event, timer owner, time, the
// main thread's CPU time in them, where their samples were) and the worst probe gaps with what
// ran in them. The main thread's CPU share tells a gap it worked through from one in which the
// machine ran something else.

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMetaEnum>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace slowevents {

inline qint64 nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline double threadCpuMs(clockid_t clock = CLOCK_THREAD_CPUTIME_ID)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Function symbols of one ELF file (.symtab, so local functions and lambdas too).
class SymbolTable
{
public:
    explicit SymbolTable(const char *path)
    {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size > qint64(sizeof(Elf64_Ehdr))) {
            void *map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                read(static_cast<const char *>(map), size_t(st.st_size));
                munmap(map, size_t(st.st_size));
            }
        }
        ::close(fd);
    }
    // The name of the function holding the file-relative address, or empty.
    std::string find(quintptr relative) const
    {
        auto it = std::upper_bound(m_syms.begin(), m_syms.end(), relative,
            [](quintptr a, const Sym &s) { return a < s.start; });
        if (it == m_syms.begin())
            return {};
        --it;
        if (relative >= it->start + std::max<quintptr>(it->size, 1))
            return {};
        return it->name;
    }
    bool isExecutable() const { return m_exec; }

private:
    struct Sym
    {
        quintptr start, size;
        std::string name;
    };
    void read(const char *base, size_t size)
    {
        const auto *eh = reinterpret_cast<const Elf64_Ehdr *>(base);
        if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64
            || eh->e_shoff + size_t(eh->e_shnum) * sizeof(Elf64_Shdr) > size)
            return;
        m_exec = eh->e_type == ET_EXEC;
        const auto *sh = reinterpret_cast<const Elf64_Shdr *>(base + eh->e_shoff);
        for (int pass = 0; pass < 2 && m_syms.empty(); ++pass) {
            const Elf64_Word want = pass == 0 ? SHT_SYMTAB : SHT_DYNSYM;
            for (int i = 0; i < eh->e_shnum; ++i) {
                if (sh[i].sh_type != want || sh[i].sh_link >= eh->e_shnum)
                    continue;
                const Elf64_Shdr &strs = sh[sh[i].sh_link];
                if (sh[i].sh_offset + sh[i].sh_size > size || strs.sh_offset + strs.sh_size > size)
                    continue;
                const auto *syms = reinterpret_cast<const Elf64_Sym *>(base + sh[i].sh_offset);
                for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
                    if (ELF64_ST_TYPE(syms[k].st_info) != STT_FUNC || syms[k].st_value == 0
                        || syms[k].st_name >= strs.sh_size)
                        continue;
                    m_syms.push_back({ syms[k].st_value, syms[k].st_size, base + strs.sh_offset + syms[k].st_name });
                }
            }
        }
        std::sort(m_syms.begin(), m_syms.end(), [](const Sym &a, const Sym &b) { return a.start < b.start; });
    }
    std::vector<Sym> m_syms;
    bool m_exec = false;
};

struct Frame
{
    std::string module; // file name without the directory
    std::string function; // demangled, parameters dropped
    bool own = false; // the program's own code (not Qt, the C++ library or the system)
};

inline std::string shorten(std::string name)
{
    // Drop the outermost parameter list of the function itself; keep lambdas' owners.
    if (name.size() > 6 && name.compare(name.size() - 6, 6, " const") == 0)
        name.resize(name.size() - 6);
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        for (size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')')
                ++depth;
            else if (name[i] == '(' && --depth == 0) {
                name.resize(i);
                break;
            }
        }
    }
    if (name.size() > 180)
        name = name.substr(0, 177) + "...";
    return name;
}

inline Frame symbolize(void *address)
{
    static std::map<std::string, std::unique_ptr<SymbolTable>> tables;
    Frame f;
    Dl_info info {};
    if (!dladdr(address, &info) || !info.dli_fname) {
        f.function = "?";
        return f;
    }
    std::string path = info.dli_fname;
    if (path.empty() || path.find('/') == std::string::npos) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0)
            path.assign(self, size_t(n));
    }
    auto &table = tables[path];
    if (!table)
        table = std::make_unique<SymbolTable>(path.c_str());
    // Return addresses point after the call: look up the byte before.
    const quintptr at = quintptr(address) - 1;
    std::string mangled = table->find(table->isExecutable() ? at : at - quintptr(info.dli_fbase));
    if (mangled.empty() && info.dli_sname)
        mangled = info.dli_sname;
    f.module = path.substr(path.rfind('/') + 1);
    int status = 0;
    char *demangled = mangled.empty() ? nullptr : abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    f.function = shorten(demangled ? demangled : (mangled.empty() ? "?" : mangled));
    std::free(demangled);
    const bool system = f.module.rfind("libQt", 0) == 0 || f.module.rfind("libc.", 0) == 0
        || f.module.rfind("libstdc++", 0) == 0 || f.module.rfind("libglib", 0) == 0
        || f.module.rfind("ld-linux", 0) == 0 || f.module.rfind("libgcc", 0) == 0;
    const bool library = f.function.rfind("Q", 0) == 0 || f.function.rfind("std::", 0) == 0
        || f.function.rfind("slowevents::", 0) == 0 || f.function.rfind("SlowEvent", 0) == 0
        || f.function.rfind("__", 0) == 0 || f.function.rfind("main", 0) == 0 || f.function == "?"
        || f.function.rfind("sqlite3", 0) == 0 || f.function.rfind("void std::", 0) == 0
        || f.function.rfind("QtPrivate::", 0) == 0 || f.function.rfind("void QtPrivate", 0) == 0;
    f.own = !system && !library;
    // A functor slot's frame names the lambda, whose type names the function that made it.
    for (const char *slot : { "QtPrivate::QFunctorSlotObject<", "QtPrivate::QCallableObject<" }) {
        if (f.function.rfind(slot, 0) == 0) {
            const std::string inner = f.function.substr(std::strlen(slot));
            const size_t end = inner.find(", ");
            f.function = "slot " + inner.substr(0, end);
            f.own = inner.rfind("Q", 0) != 0 && inner.rfind("std::", 0) != 0;
        }
    }
    return f;
}

} // namespace slowevents

class SlowEvents
{
public:
    static constexpr double kSlowMs = 8.0;
    static constexpr double kSampleEveryMs = 4.0;

    static SlowEvents *active() { return s_active; }

    SlowEvents()
    {
        s_active = this;
        m_mainThread = pthread_self();
        pthread_getcpuclockid(m_mainThread, &m_mainCpuClock);
        void *prime[4];
        backtrace(prime, 4); // loads the unwinder outside the signal handler
        struct sigaction sa {};
        sa.sa_sigaction = &SlowEvents::onSignal;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(signalNumber(), &sa, nullptr);
        // Stack samples come from a signal handler on the main thread, which unwinds wherever the
        // thread stood (rarely inside malloc): only with HALVEXO_BENCH_SAMPLES=1. Timing and the CPU
        // shares are always recorded.
        if (qEnvironmentVariableIntValue("HALVEXO_BENCH_SAMPLES"))
            m_watchdog = std::thread([this] { watch(); });
    }
    ~SlowEvents()
    {
        m_quit = true;
        if (m_watchdog.joinable())
            m_watchdog.join();
        signal(signalNumber(), SIG_DFL);
        s_active = nullptr;
    }

    bool isMainThread() const { return pthread_equal(pthread_self(), m_mainThread); }

    // Forgets what was recorded (call at the start of a phase).
    void reset()
    {
        m_slow.clear();
        m_gaps.clear();
        m_window.clear();
        m_longestMs = 0;
        m_lastFire.store(slowevents::nowNs(), std::memory_order_relaxed);
    }

    // Called around each delivery by SlowEventApp.
    qint64 enter(const QMetaObject *meta, int type, const QMetaObject *parentMeta)
    {
        if (m_depth++ == 0) {
            const qint64 now = slowevents::nowNs();
            m_deliveryStart.store(now, std::memory_order_relaxed);
            m_outer = { meta, type, parentMeta };
            return now;
        }
        return 0;
    }
    void leave(QObject *receiver, int type, qint64 start, double cpuStart, const QMetaObject *meta, QByteArray name,
        const QMetaObject *parentMeta)
    {
        --m_depth;
        if (!start)
            return;
        m_deliveryStart.store(0, std::memory_order_relaxed);
        const qint64 end = slowevents::nowNs();
        const double ms = double(end - start) / 1e6;
        m_longestMs = std::max(m_longestMs, ms);
        Key key { meta, type, parentMeta };
        auto &w = m_window[key];
        w.ms += ms;
        ++w.count;
        if (ms < kSlowMs)
            return;
        Slow s;
        s.key = key;
        s.objectName = std::move(name);
        s.ms = ms;
        s.cpuMs = slowevents::threadCpuMs() - cpuStart;
        s.start = start;
        s.end = end;
        s.where = samplesBetween(start, end);
        Q_UNUSED(receiver);
        m_slow.push_back(std::move(s));
    }

    // Called by the StallProbe at each of its fires.
    void gapEnded(double gapMs, double cpuMs)
    {
        const qint64 now = slowevents::nowNs();
        m_lastFire.store(now, std::memory_order_relaxed);
        if (gapMs >= kSlowMs) {
            Gap g;
            g.ms = gapMs;
            g.cpuMs = cpuMs;
            g.end = now;
            std::vector<std::pair<Key, Acc>> parts(m_window.begin(), m_window.end());
            std::sort(parts.begin(), parts.end(), [](auto &a, auto &b) { return a.second.ms > b.second.ms; });
            if (parts.size() > 3)
                parts.resize(3);
            g.parts = std::move(parts);
            for (auto &[k, a] : m_window)
                g.deliveredMs += a.ms;
            g.where = samplesBetween(now - qint64(gapMs * 1e6), now);
            // The probe fired in an event loop run by a delivery that is still going on.
            if (m_depth > 1) {
                g.nested = true;
                g.outer = m_outer;
                g.outerMs = double(now - m_deliveryStart.load(std::memory_order_relaxed)) / 1e6;
            }
            m_gaps.push_back(std::move(g));
        }
        m_window.clear();
    }
    void probeStopped() { m_lastFire.store(0, std::memory_order_relaxed); }
    // The longest top-level delivery since reset(): the main thread's own work, which a gap
    // also holds when the machine runs something else.
    double longestDeliveryMs() const { return m_longestMs; }

    void print(const char *phase, int top = 6) const
    {
        std::printf("  [slow events: %s]\n", phase);
        // Slow deliveries grouped by receiver, event and timer owner.
        struct Group
        {
            Key key;
            QByteArray objectName;
            int count = 0;
            double ms = 0, worst = 0, cpu = 0;
            std::map<std::string, int> where;
        };
        std::vector<Group> groups;
        for (const Slow &s : m_slow) {
            auto it = std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.key == s.key; });
            if (it == groups.end()) {
                groups.push_back({ s.key, s.objectName });
                it = groups.end() - 1;
            }
            ++it->count;
            it->ms += s.ms;
            it->cpu += s.cpuMs;
            it->worst = std::max(it->worst, s.ms);
            for (auto &[w, n] : where(s.where))
                it->where[w] += n;
        }
        std::sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return a.worst > b.worst; });
        if (groups.empty())
            std::printf("    no delivery over %.0f ms\n", kSlowMs);
        for (int i = 0; i < int(groups.size()) && i < top; ++i) {
            const Group &g = groups[size_t(i)];
            std::printf("    %-60s x%-3d worst %6.1f ms, total %7.1f ms, CPU %3.0f%%\n",
                describe(g.key, g.objectName).c_str(), g.count, g.worst, g.ms, 100.0 * g.cpu / std::max(g.ms, 0.001));
            printWhere(g.where, 3);
        }
        std::vector<const Gap *> gaps;
        for (const Gap &g : m_gaps)
            gaps.push_back(&g);
        std::sort(gaps.begin(), gaps.end(), [](const Gap *a, const Gap *b) { return a->ms > b->ms; });
        std::printf("    %d probe gaps over %.0f ms; the worst:\n", int(gaps.size()), kSlowMs);
        for (int i = 0; i < int(gaps.size()) && i < 4; ++i) {
            const Gap &g = *gaps[size_t(i)];
            std::printf("    gap %6.1f ms, main-thread CPU %5.1f ms (%3.0f%%), in deliveries %5.1f ms:", g.ms, g.cpuMs,
                100.0 * g.cpuMs / std::max(g.ms, 0.001), g.deliveredMs);
            for (auto &[k, a] : g.parts)
                std::printf(" %s %.1f ms x%d;", describe(k, {}).c_str(), a.ms, a.count);
            if (g.nested)
                std::printf(" fired in a nested loop of %s, open %.1f ms;", describe(g.outer, {}).c_str(), g.outerMs);
            std::printf("\n");
            printWhere(where(g.where), 2);
        }
    }

private:
    struct Key
    {
        const QMetaObject *meta;
        int type;
        const QMetaObject *parentMeta;
        bool operator==(const Key &o) const { return meta == o.meta && type == o.type && parentMeta == o.parentMeta; }
        bool operator<(const Key &o) const
        {
            return std::tie(meta, type, parentMeta) < std::tie(o.meta, o.type, o.parentMeta);
        }
    };
    struct Acc
    {
        double ms = 0;
        int count = 0;
    };
    struct RawSample
    {
        int depth = 0;
        bool running = true;
        void *frames[48];
    };
    struct Slow
    {
        Key key;
        QByteArray objectName;
        double ms = 0, cpuMs = 0;
        qint64 start = 0, end = 0;
        std::vector<RawSample> where;
    };
    struct Gap
    {
        double ms = 0, cpuMs = 0, deliveredMs = 0;
        qint64 end = 0;
        std::vector<std::pair<Key, Acc>> parts;
        std::vector<RawSample> where;
        bool nested = false;
        Key outer {};
        double outerMs = 0;
    };
    static constexpr int kFrames = 48;
    static constexpr int kRing = 4096;
    struct Sample
    {
        std::atomic<qint64> at { 0 };
        int depth = 0;
        void *frames[kFrames];
        bool running = true; // the main thread ran since the previous sample
    };

    static int signalNumber() { return SIGRTMIN + 7; }

    static std::string describe(const Key &k, const QByteArray &objectName)
    {
        std::string s = k.meta ? k.meta->className() : "?";
        if (!objectName.isEmpty())
            s += "(" + objectName.toStdString() + ")";
        if (k.parentMeta)
            s += std::string(" in ") + k.parentMeta->className();
        const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(k.type);
        s += std::string(" ") + (type ? type : std::to_string(k.type).c_str());
        return s;
    }

    static void printWhere(const std::map<std::string, int> &where, int top)
    {
        std::vector<std::pair<std::string, int>> list(where.begin(), where.end());
        std::sort(list.begin(), list.end(), [](auto &a, auto &b) { return a.second > b.second; });
        int total = 0;
        for (auto &[w, n] : list)
            total += n;
        for (int i = 0; i < int(list.size()) && i < top; ++i)
            std::printf("        %2d/%-2d samples  %s\n", list[size_t(i)].second, total, list[size_t(i)].first.c_str());
    }

    // The samples taken between two times, copied: symbolised only when printed.
    std::vector<RawSample> samplesBetween(qint64 from, qint64 to) const
    {
        std::vector<RawSample> out;
        const int last = m_next.load();
        for (int i = last - 1; i >= std::max(0, last - kRing); --i) {
            const Sample &s = m_ring[i % kRing];
            const qint64 at = s.at.load();
            if (at < from)
                break;
            if (at > to)
                continue;
            RawSample r;
            r.depth = s.depth;
            r.running = s.running;
            std::copy(s.frames, s.frames + s.depth, r.frames);
            out.push_back(r);
        }
        return out;
    }

    // Where the main thread was in samples: the innermost frames of the program's own code and
    // the two innermost named frames of all.
    static std::map<std::string, int> where(const std::vector<RawSample> &samples)
    {
        std::map<std::string, int> where;
        for (const RawSample &s : samples) {
            std::string own, caller, leaf;
            for (int f = 2; f < s.depth; ++f) {
                const slowevents::Frame frame = slowevents::symbolize(s.frames[f]);
                // The two innermost named frames.
                if (frame.function != "?" && std::count(leaf.begin(), leaf.end(), '|') < 2)
                    leaf += (leaf.empty() ? "" : " < ") + frame.function + " (" + frame.module + ")|";
                if (frame.own) {
                    if (own.empty())
                        own = frame.function;
                    else if (frame.function != own) {
                        caller = frame.function;
                        break;
                    }
                }
            }
            std::string key = s.running ? "" : "[descheduled] ";
            key += own.empty() ? "(no own frame)" : own;
            if (!caller.empty())
                key += " <- " + caller;
            leaf.erase(std::remove(leaf.begin(), leaf.end(), '|'), leaf.end());
            key += "  | " + leaf;
            ++where[key];
        }
        return where;
    }

    static void onSignal(int, siginfo_t *, void *)
    {
        SlowEvents *self = s_active;
        if (!self)
            return;
        const int saved = errno;
        const int i = self->m_next.load(std::memory_order_relaxed) % kRing;
        Sample &s = self->m_ring[i];
        s.depth = backtrace(s.frames, kFrames);
        s.running = self->m_pendingRunning;
        s.at.store(slowevents::nowNs());
        self->m_next.fetch_add(1);
        errno = saved;
    }

    void watch()
    {
        qint64 nextSample = 0;
        double lastCpu = slowevents::threadCpuMs(m_mainCpuClock);
        qint64 lastWall = slowevents::nowNs();
        while (!m_quit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const qint64 now = slowevents::nowNs();
            const qint64 delivery = m_deliveryStart.load(std::memory_order_relaxed);
            const qint64 fire = m_lastFire.load(std::memory_order_relaxed);
            const qint64 slowNs = qint64(kSlowMs * 1e6);
            const bool late = (delivery && now - delivery > slowNs) || (fire && now - fire > slowNs);
            if (!late) {
                nextSample = 0;
                continue;
            }
            if (nextSample && now < nextSample)
                continue;
            nextSample = now + qint64(kSampleEveryMs * 1e6);
            // Ran at least half of the time since the previous sample?
            const double cpu = slowevents::threadCpuMs(m_mainCpuClock);
            m_pendingRunning = (cpu - lastCpu) >= 0.5 * double(now - lastWall) / 1e6;
            lastCpu = cpu;
            lastWall = now;
            pthread_kill(m_mainThread, signalNumber());
        }
    }

    inline static SlowEvents *s_active = nullptr;
    pthread_t m_mainThread {};
    clockid_t m_mainCpuClock {};
    std::thread m_watchdog;
    std::atomic<bool> m_quit { false };
    std::atomic<qint64> m_deliveryStart { 0 }, m_lastFire { 0 };
    volatile bool m_pendingRunning = true;
    std::atomic<int> m_next { 0 };
    Sample m_ring[kRing];
    int m_depth = 0;
    Key m_outer {};
    std::map<Key, Acc> m_window;
    std::vector<Slow> m_slow;
    std::vector<Gap> m_gaps;
    double m_longestMs = 0;
};

// The application with each main-thread event delivery timed by a SlowEvents recorder.
template <class Base>
class SlowEventApp : public Base
{
public:
    SlowEventApp(int &argc, char **argv)
        : Base(argc, argv)
    {
    }
    SlowEvents &recorder() { return *m_recorder; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Other threads' deliveries come here too (a thread change is sent on the old thread).
        if (!m_recorder->isMainThread())
            return Base::notify(receiver, event);
        SlowEvents &r = *m_recorder;
        const int type = event->type();
        const QMetaObject *meta = receiver->metaObject();
        QObject *parent = receiver->parent();
        // A timer's owner is its parent.
        const QMetaObject *parentMeta = (type == QEvent::Timer && parent) ? parent->metaObject() : nullptr;
        const qint64 start = r.enter(meta, type, parentMeta);
        const double cpu = start ? slowevents::threadCpuMs() : 0;
        QByteArray name;
        if (start)
            name = receiver->objectName().toUtf8();
        const bool result = Base::notify(receiver, event); // the receiver may be gone after this
        r.leave(nullptr, type, start, cpu, meta, std::move(name), parentMeta);
        return result;
    }

private:
    std::unique_ptr<SlowEvents> m_recorder = std::make_unique<SlowEvents>();
};
