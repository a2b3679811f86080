// fake_daemon: plays the programs the daemon supervisor runs, chosen by the
// name it is started under (a symlink) and its arguments:
//   gateway_service [--litellm] --host H --port P   gateway (or proxy) server
//   litellm --host H --config F --port P             proxy server
//   uv run uvicorn gateway.main:app --host H --port P  gateway server
//   uv run python -c CODE                            pre-flight import check
//   python3 -m venv DIR | -m pip install ...         venv creation, pip
//   ollama serve                                     model server (OLLAMA_HOST)
//   webserver --port P                               a foreign server
// Behaviour comes from $FAKE_DAEMON_DIR/<role>.conf (key=value lines):
//   health_status=200     status of every health request
//   status /some/path=404 status of one path
//   crash_after_ms=N      exit N ms after starting, with crash_code (default 1)
//   ignore=TERM,INT       signals recorded but not obeyed
//   exit_code=N           exit status of one-shot roles (preflight, pip, venv)
//   stderr=TEXT           written to standard error by one-shot roles
//   stdout=TEXT           written to standard output at start (servers)
//   stdout_fill=N         N characters "0123456789..." to standard output at start
//   stderr_env=NAME       the value of $NAME written to standard error at start
//   tick_ms=N             "tick K" to standard output every N ms while serving
// Every run appends to $FAKE_DAEMON_DIR/<role>.spy: its pid and group,
// argv, working folder, selected environment and each signal received.
// /api/v2/providers answers $FAKE_DAEMON_DIR/providers.json when present.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string g_dir;
int g_spy = -1;
volatile sig_atomic_t g_quit = 0;
bool g_ignore[65] = {};

void spyLine(const std::string& line) {
    if (g_spy >= 0) {
        const std::string l = line + "\n";
        (void)!::write(g_spy, l.data(), l.size());
    }
}

void onSignal(int sig) {
    const char* name = sig == SIGTERM ? "TERM" : sig == SIGINT ? "INT" : sig == SIGHUP ? "HUP" : "OTHER";
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "signal %s\n", name);
    if (g_spy >= 0 && n > 0) {
        (void)!::write(g_spy, buf, static_cast<size_t>(n));
    }
    if (!g_ignore[sig]) {
        g_quit = 1;
    }
}

std::map<std::string, std::string> readConf(const std::string& role) {
    std::map<std::string, std::string> conf;
    std::ifstream in(g_dir + "/" + role + ".conf");
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            conf[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return conf;
}

std::string argValue(const std::vector<std::string>& args, const std::string& flag) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == flag) {
            return args[i + 1];
        }
    }
    return {};
}

bool has(const std::vector<std::string>& args, const std::string& word) {
    for (const auto& a : args) {
        if (a == word) {
            return true;
        }
    }
    return false;
}

void openSpy(const std::string& role, const std::vector<std::string>& args) {
    if (g_dir.empty()) {
        return;
    }
    g_spy = ::open((g_dir + "/" + role + ".spy").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::ostringstream s;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    s << "start pid=" << ::getpid() << " pgid=" << ::getpgrp() << " t=" << (now.tv_sec * 1000 + now.tv_nsec / 1000000);
    spyLine(s.str());
    std::string joined;
    for (const auto& a : args) {
        joined += (joined.empty() ? "" : "|") + a;
    }
    spyLine("argv=" + joined);
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) {
        spyLine(std::string("cwd=") + cwd);
    }
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        for (const char* prefix : {"PATH=", "ANTHROPIC_API_KEY=", "OPENAI_API_KEY=", "OLLAMA_", "PYO3_", "PIP_"}) {
            if (v.rfind(prefix, 0) == 0) {
                spyLine("env " + v);
            }
        }
    }
}

std::string readFile(const std::string& path, bool* ok) {
    std::ifstream in(path);
    *ok = static_cast<bool>(in);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    default: return "Status";
    }
}

void answer(int c, int healthStatus, const std::map<std::string, std::string>& conf) {
    std::string request;
    char buf[2048];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        pollfd cp{c, POLLIN, 0};
        if (::poll(&cp, 1, 2000) <= 0) {
            break;
        }
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        request.append(buf, static_cast<size_t>(n));
    }
    std::string path;
    {
        std::istringstream line(request);
        std::string method;
        line >> method >> path;
    }
    if (path.empty()) {
        ::close(c);
        return;
    }
    int status = healthStatus;
    if (const auto it = conf.find("status " + path); it != conf.end()) {
        status = std::atoi(it->second.c_str());
    }
    std::string body = "{\"status\":\"ok\"}";
    if (path == "/api/v2/providers") {
        bool ok = false;
        body = readFile(g_dir + "/providers.json", &ok);
        status = ok ? 200 : 404;
        if (!ok) {
            body = "{\"detail\":\"Not Found\"}";
        }
    }
    spyLine("request " + path + " " + std::to_string(status));
    std::ostringstream out;
    out << "HTTP/1.1 " << status << " " << reasonOf(status) << "\r\nContent-Type: application/json\r\n"
        << "Content-Length: " << body.size() << "\r\nConnection: close\r\n\r\n" << body;
    const std::string text = out.str();
    (void)!::write(c, text.data(), text.size());
    ::close(c);
}

int serve(const std::string& host, int port, std::map<std::string, std::string> conf) {
    const int healthStatus = conf.count("health_status") ? std::atoi(conf["health_status"].c_str()) : 200;
    const long crashAfter = conf.count("crash_after_ms") ? std::atol(conf["crash_after_ms"].c_str()) : -1;
    const int crashCode = conf.count("crash_code") ? std::atoi(conf["crash_code"].c_str()) : 1;
    if (conf.count("stderr")) {
        std::fprintf(stderr, "%s\n", conf["stderr"].c_str());
    }
    if (conf.count("stdout")) {
        std::fprintf(stdout, "%s\n", conf["stdout"].c_str());
    }
    if (conf.count("stdout_fill")) {
        const long n = std::atol(conf["stdout_fill"].c_str());
        for (long i = 0; i < n; ++i) {
            std::fputc('0' + static_cast<int>(i % 10), stdout);
        }
    }
    if (conf.count("stderr_env")) {
        const char* v = std::getenv(conf["stderr_env"].c_str());
        std::fprintf(stderr, "%s=%s\n", conf["stderr_env"].c_str(), v ? v : "");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const long tickMs = conf.count("tick_ms") ? std::atol(conf["tick_ms"].c_str()) : -1;
    auto lastTick = std::chrono::steady_clock::now();
    long ticks = 0;
    const auto started = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.empty() ? "127.0.0.1" : host.c_str(), &addr.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        spyLine(std::string("bind failed: ") + std::strerror(errno));
        std::fprintf(stderr, "ERROR: [Errno 98] Address already in use\n");
        return 1;
    }
    spyLine("listening " + std::to_string(port));
    while (!g_quit) {
        if (crashAfter >= 0 &&
            std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(crashAfter)) {
            spyLine("crash " + std::to_string(crashCode));
            return crashCode;
        }
        if (tickMs >= 0 && std::chrono::steady_clock::now() - lastTick >= std::chrono::milliseconds(tickMs)) {
            lastTick = std::chrono::steady_clock::now();
            std::fprintf(stdout, "tick %ld\n", ++ticks);
            std::fflush(stdout);
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) {
            continue;
        }
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            continue;
        }
        // One thread per connection: a client that opens a connection and
        // sends nothing never holds up the others.
        std::thread([c, healthStatus, conf] { answer(c, healthStatus, conf); }).detach();
    }
    spyLine("exit on signal");
    return 0;
}

int oneShot(const std::string& role, const std::map<std::string, std::string>& conf) {
    const auto err = conf.find("stderr");
    if (err != conf.end()) {
        std::fprintf(stderr, "%s\n", err->second.c_str());
    }
    const auto code = conf.find("exit_code");
    const int status = code != conf.end() ? std::atoi(code->second.c_str()) : 0;
    spyLine(role + " exit " + std::to_string(status));
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* d = std::getenv("FAKE_DAEMON_DIR")) {
        g_dir = d;
    }
    std::vector<std::string> args(argv, argv + argc);
    std::string name = args[0];
    if (const auto slash = name.rfind('/'); slash != std::string::npos) {
        name = name.substr(slash + 1);
    }

    std::string role;
    std::string host;
    int port = 0;
    if (name == "gateway_service") {
        role = has(args, "--litellm") ? "litellm" : "gateway";
    } else if (name == "litellm") {
        role = "litellm";
    } else if (name == "uv" && args.size() > 2 && args[2] == "uvicorn") {
        role = "gateway";
    } else if (name == "uv") {
        role = "preflight";
    } else if (name == "python3" && has(args, "venv")) {
        role = "venv";
    } else if (name == "python3" && has(args, "pip")) {
        role = "pip";
    } else if (name == "ollama") {
        role = "ollama";
    } else {
        role = "webserver";
    }
    openSpy(role, args);
    const auto conf = readConf(role);

    if (const auto it = conf.find("ignore"); it != conf.end()) {
        g_ignore[SIGTERM] = it->second.find("TERM") != std::string::npos;
        g_ignore[SIGINT] = it->second.find("INT") != std::string::npos;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(sig, &sa, nullptr);
    }

    if (role == "preflight" || role == "pip") {
        return oneShot(role, conf);
    }
    if (role == "venv") {
        const std::string dir = args.back();
        ::mkdir(dir.c_str(), 0755);
        ::mkdir((dir + "/bin").c_str(), 0755);
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = '\0';
            (void)!::symlink(self, (dir + "/bin/python3").c_str());
        }
        return oneShot(role, conf);
    }
    if (role == "ollama") {
        host = "127.0.0.1";
        port = 11434;
        if (const char* h = std::getenv("OLLAMA_HOST")) {
            std::string v = h;
            const auto colon = v.rfind(':');
            if (colon != std::string::npos) {
                port = std::atoi(v.substr(colon + 1).c_str());
                v = v.substr(0, colon);
            }
            host = v;
        }
    } else {
        host = argValue(args, "--host");
        port = std::atoi(argValue(args, "--port").c_str());
    }
    return serve(host, port, conf);
}
