#include "NetworkLab.h"

#include "Waits.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const char *const kPrefixVariable = "HALVEXO_LAB_PREFIX";
const char *const kOptionsVariable = "HALVEXO_LAB_OPTIONS";

std::atomic<pid_t> g_bodyPid { 0 };

void forwardSignal(int signal)
{
    const pid_t pid = g_bodyPid.load();
    if (pid > 0)
        kill(pid, signal);
}

struct CStringArgs
{
    explicit CStringArgs(const QStringList &args)
    {
        for (const QString &a : args)
            storage.push_back(a.toLocal8Bit());
        for (QByteArray &s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    std::vector<QByteArray> storage;
    std::vector<char *> pointers;
};

} // namespace

// "hxlab-<pid>x<random>": the pid alone repeats across pid namespaces and over time.
static QString uniquePrefix()
{
    return QStringLiteral("hxlab-%1x%2")
        .arg(getpid())
        .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

NetworkLab::NetworkLab()
    : NetworkLab(uniquePrefix())
{
}

NetworkLab::NetworkLab(const QString &prefix)
    : m_prefix(prefix)
{
}

NetworkLab::~NetworkLab()
{
    if (m_owned)
        down();
}

QString NetworkLab::scriptPath()
{
    return QStringLiteral(HALVEXO_LAB_SCRIPT);
}

QStringList NetworkLab::answeringAddressesWithMacs() const
{
    QStringList out { gatewayAddress() + QLatin1Char(' ') + gatewayMac().toUpper(),
        scannerAddress() + QLatin1Char(' ') + scannerMac().toUpper() };
    for (int i = 1; i <= m_options.hosts; ++i)
        out << hostAddress(i) + QLatin1Char(' ') + hostMac(i).toUpper();
    out.sort();
    return out;
}

QString NetworkLab::mac(int subnet, int host)
{
    return QStringLiteral("02:18:00:00:%1:%2").arg(subnet, 2, 16, QLatin1Char('0')).arg(host, 2, 16, QLatin1Char('0'));
}

QString NetworkLab::unavailableReason()
{
    if (geteuid() != 0)
        return QStringLiteral("the network lab needs root to make network namespaces");
    QString output;
    if (run({ QStringLiteral("ip"), QStringLiteral("-V") }, &output) != 0)
        return QStringLiteral("the network lab needs iproute2 (`ip`)");
    if (!QFile::exists(scriptPath()))
        return QStringLiteral("the lab script is missing: %1").arg(scriptPath());
    // One namespace made and removed again tells whether the kernel and mounts allow it.
    const QString probe = uniquePrefix() + QStringLiteral("-probe");
    if (run({ QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), probe }, &output) != 0)
        return QStringLiteral("network namespaces cannot be made here (`ip netns add`: %1)").arg(output.trimmed());
    run({ QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), probe });
    return {};
}

int NetworkLab::run(const QStringList &argv, QString *output)
{
    if (argv.isEmpty())
        return -1;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    CStringArgs args(argv);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, args.pointers[0], &actions, nullptr, args.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    QByteArray out;
    if (err == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0)
                out.append(buffer, int(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    close(pipeFds[0]);
    if (output)
        *output = QString::fromLocal8Bit(out);
    if (err != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int NetworkLab::ip(const QString &ns, const QStringList &args, QString *output)
{
    return run(QStringList { QStringLiteral("ip"), QStringLiteral("-n"), ns } + args, output);
}

int NetworkLab::ipWarning(const QString &ns, const QStringList &args)
{
    QString output;
    const int code = ip(ns, args, &output);
    if (code != 0)
        qWarning("ip %s: %s", qPrintable(args.join(QLatin1Char(' '))), qPrintable(output));
    return code;
}

int NetworkLab::exec(const QString &ns, const QStringList &argv, QString *output)
{
    return run(
        QStringList { QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), ns } + argv, output);
}

bool NetworkLab::runInNamespace(const QString &ns, const std::function<void()> &fn, QString *error)
{
    bool joined = false;
    QString why;
    std::thread worker([&] {
        const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + ns);
        const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            why = QStringLiteral("cannot join %1: %2").arg(ns, QString::fromLocal8Bit(strerror(errno)));
            if (fd >= 0)
                close(fd);
            return;
        }
        close(fd);
        joined = true;
        fn();
    });
    worker.join();
    if (error)
        *error = why;
    return joined;
}

bool NetworkLab::ping(const QString &address, int timeoutMs)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    bool answered = false;
    icmphdr echo = {};
    echo.type = ICMP_ECHO;
    echo.un.echo.sequence = htons(1);
    if (inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr) == 1
        && sendto(fd, &echo, sizeof echo, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == sizeof echo
        && timeoutMs > 0) {
        pollfd p { fd, POLLIN, 0 };
        char reply[256];
        if (poll(&p, 1, timeoutMs) == 1 && recv(fd, reply, sizeof reply, 0) >= int(sizeof(icmphdr)))
            answered = reinterpret_cast<icmphdr *>(reply)->type == ICMP_ECHOREPLY;
    }
    close(fd);
    return answered;
}

bool NetworkLab::pingFrom(const QString &ns, const QString &address, int timeoutMs)
{
    bool answered = false;
    runInNamespace(ns, [&] { answered = ping(address, timeoutMs); });
    return answered;
}

bool NetworkLab::resolveByTraffic(const QString &ns, const QString &address, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    do {
        if (pingFrom(ns, address, 1000))
            return true;
    } while (waited.elapsed() < hx::test::waitMs(timeoutMs));
    return false;
}

bool NetworkLab::ageNeighbours(const QString &ns, const QString &dev, const QString &address)
{
    QStringList show { QStringLiteral("-o"), QStringLiteral("neigh"), QStringLiteral("show") };
    if (!address.isEmpty())
        show << QStringLiteral("to") << address;
    show << QStringLiteral("dev") << dev;
    QString table;
    if (ip(ns, show, &table) != 0)
        return false;
    bool aged = true;
    for (const QString &line : table.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "198.18.0.1 lladdr 02:18:00:00:00:01 [router] REACHABLE"
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const qsizetype mac = words.indexOf(QStringLiteral("lladdr")) + 1;
        const QString state = words.value(words.size() - 1);
        if (mac <= 0 || mac >= words.size() || !QStringList { "REACHABLE", "DELAY", "PROBE" }.contains(state))
            continue;
        aged = ip(ns,
                   { QStringLiteral("neigh"), QStringLiteral("replace"), words.first(), QStringLiteral("dev"), dev,
                       QStringLiteral("lladdr"), words.at(mac), QStringLiteral("nud"), QStringLiteral("stale") })
                == 0
            && aged;
    }
    return aged;
}

int NetworkLab::script(const QStringList &args, QString *output) const
{
    return run(QStringList { scriptPath(), QStringLiteral("--prefix"), m_prefix } + args, output);
}

int NetworkLab::reapStale()
{
    return run({ scriptPath(), QStringLiteral("reap-stale") });
}

QString NetworkLab::optionsText(const Options &o)
{
    const char *gateway = o.gateway == Gateway::Answering ? "answering"
        : o.gateway == Gateway::Silent                    ? "silent"
                                                          : "none";
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(o.hosts)
        .arg(o.silentHosts)
        .arg(o.routers)
        .arg(o.farHosts)
        .arg(QLatin1String(gateway));
}

NetworkLab::Options NetworkLab::optionsFromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    Options o;
    if (parts.size() != 5)
        return o;
    o.hosts = parts[0].toInt();
    o.silentHosts = parts[1].toInt();
    o.routers = parts[2].toInt();
    o.farHosts = parts[3].toInt();
    o.gateway = parts[4] == QLatin1String("silent") ? Gateway::Silent
        : parts[4] == QLatin1String("none")         ? Gateway::None
                                                    : Gateway::Answering;
    return o;
}

bool NetworkLab::up(const Options &options, QString *error)
{
    QStringList args { QStringLiteral("up"), QString::number(options.hosts), QStringLiteral("--silent"),
        QString::number(options.silentHosts), QStringLiteral("--routers"), QString::number(options.routers),
        QStringLiteral("--far"), QString::number(options.farHosts) };
    if (options.gateway == Gateway::Silent)
        args << QStringLiteral("--silent-gateway");
    else if (options.gateway == Gateway::None)
        args << QStringLiteral("--no-gateway");
    QString output;
    m_options = options;
    m_owned = true; // a half-made lab is taken down too
    if (!takeLock(&output) || script(args, &output) != 0) {
        if (error)
            *error = output.trimmed();
        down();
        return false;
    }
    return true;
}

// The lab's lock in lab.sh's state folder, held from before its first namespace until after
// its last one is gone: a reaper removes only labs whose lock no process holds. Made locked
// under another name and then renamed, so that no one sees it unlocked.
bool NetworkLab::takeLock(QString *error)
{
    if (m_lockFd >= 0)
        return true;
    const QByteArray folder = "/run/halvexo-lab";
    const QByteArray fresh = folder + "/." + m_prefix.toLatin1() + ".lock.new";
    const QByteArray lock = folder + "/" + m_prefix.toLatin1() + ".lock";
    mkdir(folder.constData(), 0755);
    const int fd = open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(fresh.constData(), lock.constData()) != 0) {
        if (error)
            *error = QStringLiteral("cannot lock %1: %2")
                         .arg(QString::fromLatin1(lock), QString::fromLocal8Bit(strerror(errno)));
        if (fd >= 0)
            close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

void NetworkLab::down()
{
    script({ QStringLiteral("down") });
    m_owned = false;
    if (m_lockFd >= 0) {
        close(m_lockFd);
        m_lockFd = -1;
    }
}

QStringList NetworkLab::namespaces() const
{
    QStringList out;
    const QStringList names = QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &n : names)
        if (n.startsWith(m_prefix + QLatin1Char('-')))
            out << n;
    return out;
}

bool NetworkLab::addHost(int i, QString *error)
{
    QString output;
    const bool ok = script({ QStringLiteral("add-host"), QString::number(i) }, &output) == 0;
    if (error)
        *error = output.trimmed();
    return ok;
}

bool NetworkLab::removeHost(int i, QString *error)
{
    QString output;
    const bool ok = script({ QStringLiteral("del-host"), QString::number(i) }, &output) == 0;
    if (error)
        *error = output.trimmed();
    return ok;
}

bool NetworkLab::setScannerCarrier(bool up, const QStringList &except, QString *error)
{
    QString output;
    if (ip(scannerNamespace(), { QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"),
            QStringLiteral("master"), QStringLiteral("br0") }, &output) != 0) {
        if (error)
            *error = output.trimmed();
        return false;
    }
    // "12: vh1@if2: <...> ..." per port; ip's notes on standard error (merged here, such as
    // "Peer netns reference is invalid.") are no ports.
    static const QRegularExpression portLine(QStringLiteral("^\\d+: ([^:@\\s]+)(@\\S*)?: "),
        QRegularExpression::MultilineOption);
    QStringList ports;
    for (auto it = portLine.globalMatch(output); it.hasNext();)
        ports << it.next().captured(1);
    if (ports.isEmpty()) {
        if (error)
            *error = QStringLiteral("no ports on br0: ") + output.trimmed();
        return false;
    }
    for (const QString &port : std::as_const(ports)) {
        if (except.contains(port))
            continue;
        if (ip(scannerNamespace(), { QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), port,
                up ? QStringLiteral("up") : QStringLiteral("down") }, &output) != 0) {
            if (error)
                *error = output.trimmed();
            return false;
        }
    }
    return true;
}

NetworkLab *NetworkLab::current()
{
    static std::unique_ptr<NetworkLab> lab = []() -> std::unique_ptr<NetworkLab> {
        const QByteArray prefix = qgetenv(kPrefixVariable);
        if (prefix.isEmpty())
            return nullptr;
        auto l = std::make_unique<NetworkLab>(QString::fromLatin1(prefix));
        l->m_options = optionsFromText(QString::fromLatin1(qgetenv(kOptionsVariable)));
        return l;
    }();
    return lab.get();
}

// A detached process that takes the lab down once the write end of its pipe closes, which
// happens when this process ends in any way (SIGKILL included).
static void startReaper(const NetworkLab &lab)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const QByteArray script = QFile::encodeName(NetworkLab::scriptPath());
    const QByteArray prefix = lab.prefix().toLatin1();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(fds[0], STDIN_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // Wait for end of file, then take the lab down (nothing left after a normal end).
        execl("/bin/sh", "sh", "-c", "cat >/dev/null; exec \"$0\" --prefix \"$1\" down", script.constData(),
            prefix.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    // The write end stays open (close-on-exec) until this process ends.
}

int NetworkLab::runInScanner(
    int argc, char **argv, const Options &options, const std::function<int(int, char **)> &body)
{
    if (!qgetenv(kPrefixVariable).isEmpty())
        return body(argc, argv);

    const QString reason = unavailableReason();
    if (!reason.isEmpty()) {
        fprintf(stdout, "SKIP: %s\n", qPrintable(reason));
        fflush(stdout);
        return 77;
    }
    reapStale();
    NetworkLab lab;
    startReaper(lab);
    QString error;
    if (!lab.up(options, &error)) {
        fprintf(stderr, "FAIL: the network lab could not be set up:\n%s\n", qPrintable(error));
        return 1;
    }

    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        fprintf(stderr, "FAIL: cannot find this program's path\n");
        return 1;
    }
    exe[length] = '\0';

    QStringList args { QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), lab.scannerNamespace(),
        QString::fromLocal8Bit(exe) };
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    CStringArgs cargs(args);
    const QByteArray prefix = lab.prefix().toLatin1();
    const QByteArray optionText = optionsText(options).toLatin1();

    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The body dies with this process, so the reaper never meets a running test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv(kPrefixVariable, prefix.constData(), 1);
        setenv(kOptionsVariable, optionText.constData(), 1);
        execvp("ip", cargs.pointers.data());
        _exit(127);
    }
    if (pid < 0) {
        fprintf(stderr, "FAIL: fork: %s\n", strerror(errno));
        return 1;
    }
    g_bodyPid.store(pid);
    struct sigaction forward = {};
    forward.sa_handler = forwardSignal;
    sigaction(SIGINT, &forward, nullptr);
    sigaction(SIGTERM, &forward, nullptr);
    sigaction(SIGHUP, &forward, nullptr);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    g_bodyPid.store(0);
    lab.down();
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    fprintf(stderr, "FAIL: the test body ended by signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 1;
}
