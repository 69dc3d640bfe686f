/*
 * Turns the TOML configuration into a BridgeConfig and reads the broker password from a file of
 * its own. loadConfig reads and parses the text, then each table is wrapped in a TableReader,
 * whose values replace the defaults of the config structs. A table's keys are all taken first,
 * then finish() refuses leftovers, and rules such as required keys are checked after that.
 * Refusals are thrown as ConfigError, so the first problem ends the load and no half-filled
 * configuration is returned.
 */
#include "config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include <toml++/toml.h>

namespace korvelmqtt {

namespace {

constexpr size_t kMaxConfigBytes = 1 << 20;
constexpr size_t kMaxPasswordBytes = 1024;

// An open descriptor, closed on every way out.
class FileHandle {
public:
    // Takes over the descriptor. A negative one is allowed and not closed, so the result of open
    // can be wrapped first and tested afterwards.
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The source gives up its descriptor; otherwise both destructors would close the same number.
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(FileHandle&&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens a file for reading without ever waiting: a FIFO or a device named
// here would otherwise hold the start for as long as nobody writes to it.
// Anything but a regular file is refused. `what` names the file in messages.
FileHandle openRegular(const std::string& path, const std::string& what, struct stat& info) {
    // O_NONBLOCK lets the open of a FIFO return at once, and O_NOCTTY keeps a terminal from
    // becoming the process's controlling one.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) throw ConfigError("cannot read " + what + " " + path + ": " + std::strerror(errno));
    // Asks about the open descriptor, not the path, so the type and mode belong to the very file
    // that is read, even if the path is replaced meanwhile. The caller gets them in `info`.
    if (::fstat(file.get(), &info) != 0) {
        throw ConfigError("cannot read " + what + " " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) throw ConfigError(what + " " + path + " is not a regular file");
    return file;
}

// A secret others may read is no secret: refused as ssh refuses such a key.
void checkPrivate(const struct stat& info, const std::string& path, const std::string& what) {
    // The mask is octal 027. Modes 0600 and 0640 pass, 0644 fails for the others' read bit and
    // 0660 for the group's write bit.
    if (info.st_mode & (S_IWGRP | S_IRWXO)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throw ConfigError(what + " " + path + " is open to others (mode " + mode +
                          "): allow its owner (and at most its group to read), e.g. chmod 600");
    }
}

// The whole of a regular file of at most `maxBytes`.
std::string readRegular(const std::string& path, const std::string& what, size_t maxBytes, bool secret) {
    struct stat info {};
    FileHandle file = openRegular(path, what, info);
    // Checked before the first read, so nothing of an exposed secret is taken in.
    if (secret) checkPrivate(info, path, what);
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ConfigError("cannot read " + what + " " + path + ": " + std::strerror(errno));
        if (got == 0) return text;
        // Counts the bytes really read rather than the size from fstat, so a file that grows
        // meanwhile is still held to the limit. Exactly `maxBytes` passes.
        if (text.size() + static_cast<size_t>(got) > maxBytes) {
            throw ConfigError(what + " " + path + " is larger than " + std::to_string(maxBytes) + " bytes");
        }
        text.append(chunk, static_cast<size_t>(got));
    }
}

// Reads one table's keys with their types checked, and refuses keys nobody
// asked for: a misspelt "read-onyl = true" must not leave a supply writable.
class TableReader {
public:
    TableReader(const toml::table& table, std::string where) : table_(table), where_(std::move(where)) {}

    // Like the other readers, returns an empty result for a missing key, so the caller can keep
    // its default, and throws for a value of the wrong type.
    std::optional<std::string> text(const char* key) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        if (!node->is_string()) fail(key, "must be a string");
        std::string value = *node->value<std::string>();
        // Read as unsigned char so that UTF-8 bytes from 0x80 up pass; as a signed char they would
        // be negative and fall below 0x20.
        for (unsigned char c : value) {
            if (c < 0x20 || c == 0x7f) fail(key, "must not contain control characters");
        }
        return value;
    }

    std::optional<double> number(const char* key, double min, double max) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        if (!node->is_number()) fail(key, "must be a number");
        const double value = *node->value<double>();
        // TOML can write nan and inf. Both comparisons are false for nan, so only isfinite stops
        // it.
        if (!std::isfinite(value) || value < min || value > max) {
            fail(key, "must be a number from " + shortNumber(min) + " to " + shortNumber(max));
        }
        return value;
    }

    std::optional<int> integer(const char* key, int min, int max) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        if (!node->is_integer()) fail(key, "must be a whole number");
        const int64_t value = *node->value<int64_t>();
        // Compared in 64 bits before the narrowing below: 4294967297 is refused instead of turning
        // into 1.
        if (value < min || value > max) {
            fail(key, "must be from " + std::to_string(min) + " to " + std::to_string(max));
        }
        return static_cast<int>(value);
    }

    std::optional<bool> boolean(const char* key) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        if (!node->is_boolean()) fail(key, "must be true or false");
        return *node->value<bool>();
    }

    const toml::table* table(const char* key) {
        const toml::node* node = take(key);
        if (!node) return nullptr;
        if (!node->is_table()) fail(key, "must be a table");
        return node->as_table();
    }

    const toml::array* array(const char* key) {
        const toml::node* node = take(key);
        if (!node) return nullptr;
        // Every element is known to be a table after this, which lets loadConfig dereference
        // as_table() without a test.
        if (!node->is_array_of_tables()) fail(key, "must be an array of tables ([[" + std::string(key) + "]])");
        return node->as_array();
    }

    // Throws for the first key that no reader took.
    void finish() const {
        // Call it after the last key has been asked for; a key not yet taken counts as unknown.
        for (const auto& [key, node] : table_) {
            if (!taken_.count(std::string(key.str()))) {
                throw ConfigError(where_ + ": unknown key '" + std::string(key.str()) + "'");
            }
        }
    }

    // Being noreturn, it lets the readers use a value right after a failed check. A message reads
    // like: conf.toml: [broker]: 'port' must be from 1 to 65535.
    [[noreturn]] void fail(const char* key, const std::string& what) const {
        throw ConfigError(where_ + ": '" + key + "' " + what);
    }

    const std::string& where() const { return where_; }

private:
    // %g keeps limits short: 0.05 stays 0.05, where std::to_string would give 0.050000.
    static std::string shortNumber(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }

    const toml::node* take(const char* key) {
        // Noted even when the key is absent, which does no harm: finish() looks only at keys the
        // table has.
        taken_.insert(key);
        return table_.get(key);
    }

    // A reference, so the parsed table must outlive its reader.
    const toml::table& table_;
    std::string where_;
    std::set<std::string> taken_;
};

void readTls(const toml::table& table, const std::string& where, BrokerConfig& broker) {
    TableReader r(table, where);
    TlsConfig tls;
    tls.caFile = r.text("ca-file").value_or("");
    tls.certFile = r.text("cert-file").value_or("");
    tls.keyFile = r.text("key-file").value_or("");
    r.finish();
    if (tls.caFile.empty()) r.fail("ca-file", "is required: a broker's certificate is checked, never trusted blindly");
    // True when just one of the two is given; both or neither is fine.
    if (tls.certFile.empty() != tls.keyFile.empty()) r.fail("cert-file", "and 'key-file' go together");
    // Checked now, so that --check finds a missing file rather than the
    // first connection attempt.
    struct stat info {};
    // The returned handle is dropped at once, which closes the file. This shows that the file
    // opens and is regular, not that it holds a valid certificate.
    openRegular(tls.caFile, r.where() + ": 'ca-file'", info);
    if (!tls.certFile.empty()) {
        openRegular(tls.certFile, r.where() + ": 'cert-file'", info);
        // Each call overwrites `info`, so the key file must be the last one opened before
        // checkPrivate looks at its mode.
        openRegular(tls.keyFile, r.where() + ": 'key-file'", info);
        checkPrivate(info, tls.keyFile, r.where() + ": 'key-file'");
    }
    broker.tls = tls;
}

void readBroker(const toml::table& table, const std::string& where, BrokerConfig& broker) {
    TableReader r(table, where);
    if (auto v = r.text("host")) broker.host = *v;
    if (auto v = r.integer("port", 1, 65535)) broker.port = *v;
    if (auto v = r.text("client-id")) broker.clientId = *v;
    if (auto v = r.integer("keepalive", 5, 3600)) broker.keepaliveSeconds = *v;
    if (auto v = r.text("username")) broker.username = *v;
    if (auto v = r.text("password-file")) broker.passwordFile = *v;
    if (const toml::table* tls = r.table("tls")) readTls(*tls, where + ".tls", broker);
    r.finish();
    // The host has a default, so it is empty only when the file sets it to an empty string.
    if (broker.host.empty()) r.fail("host", "must not be empty");
    if (broker.clientId.empty() || broker.clientId.size() > 64) r.fail("client-id", "must have 1 to 64 characters");
    // The rule runs one way: a username without a password file is accepted.
    if (!broker.passwordFile.empty() && broker.username.empty()) r.fail("password-file", "needs a 'username'");
}

void readLimits(const toml::table& table, const std::string& where, SupplyLimits& limits) {
    TableReader r(table, where);
    // A missing key leaves the limit unset, which differs from a limit of 0.
    limits.volt = r.number("voltage", 0.0, 1e6);
    limits.curr = r.number("current", 0.0, 1e6);
    limits.ovp = r.number("ovp", 0.0, 1e6);
    r.finish();
}

SupplyConfig readSupply(const toml::table& table, const std::string& where) {
    TableReader r(table, where);
    SupplyConfig s;
    s.id = r.text("id").value_or("");
    s.name = r.text("name").value_or("");
    s.resource = r.text("resource").value_or("");
    if (auto v = r.number("interval", 0.05, 3600.0)) s.intervalSeconds = *v;
    s.timeoutSeconds = r.number("timeout", 0.1, 60.0);
    if (auto v = r.number("retry-max", 0.5, 3600.0)) s.retryMaxSeconds = *v;
    if (auto v = r.boolean("read-only")) s.readOnly = *v;
    if (const toml::table* limits = r.table("limits")) readLimits(*limits, where + ".limits", s.limits);
    r.finish();
    // A missing id has become an empty string above and is refused here too.
    if (!isTopicId(s.id)) r.fail("id", "must be 1 to 64 lower-case letters, digits or '-', not starting with '-'");
    if (s.resource.empty()) r.fail("resource", "is required");
    if (s.name.empty()) s.name = s.id;
    return s;
}

}  // namespace

bool isTopicId(const std::string& id) {
    if (id.empty() || id.size() > 64 || id[0] == '-') return false;
    for (char c : id) {
        // Spelled-out ranges do not depend on the locale. "ps-1" passes; "PS1" fails, and so does
        // "lab/1", whose slash would split the MQTT topic into two levels.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

BridgeConfig loadConfig(const std::string& path) {
    // Not read as a secret: the configuration names the password file and has no key for the
    // password itself.
    const std::string text = readRegular(path, "the configuration file", kMaxConfigBytes, false);
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        const auto& at = e.source().begin;
        throw ConfigError(path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                          std::string(e.description()));
    }
    BridgeConfig config;
    TableReader r(root, path);
    if (const toml::table* broker = r.table("broker")) readBroker(*broker, path + ": [broker]", config.broker);
    if (const toml::table* bridge = r.table("bridge")) {
        TableReader b(*bridge, path + ": [bridge]");
        if (auto v = b.text("id")) config.deviceId = *v;
        if (auto v = b.text("name")) config.deviceName = *v;
        if (auto v = b.text("topic-root")) config.topicRoot = *v;
        b.finish();
        if (!isTopicId(config.deviceId)) b.fail("id", "must be 1 to 64 lower-case letters, digits or '-'");
        if (!isTopicId(config.topicRoot)) b.fail("topic-root", "must be 1 to 64 lower-case letters, digits or '-'");
    }
    if (const toml::array* supplies = r.array("supply")) {
        std::set<std::string> ids;
        for (size_t i = 0; i < supplies->size(); ++i) {
            const std::string where = path + ": [[supply]] #" + std::to_string(i + 1);
            SupplyConfig s = readSupply(*supplies->get(i)->as_table(), where);
            // insert reports false for an id already present. Ids must differ because each is a
            // node id under the same device.
            if (!ids.insert(s.id).second) throw ConfigError(where + ": id '" + s.id + "' is used twice");
            config.supplies.push_back(std::move(s));
        }
    }
    // Only now have all three top-level names been asked for, so a misspelt table such as [brokr]
    // is refused here.
    r.finish();
    if (config.supplies.empty()) throw ConfigError(path + ": no [[supply]] is configured");
    return config;
}

std::string readPasswordFile(const std::string& path) {
    const std::string text = readRegular(path, "the password file", kMaxPasswordBytes, true);
    // Without a newline, find returns npos and substr takes the whole text. "abc\r\n" gives "abc"
    // once the carriage return is dropped below; spaces are kept.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Tests the first line, not the file: a password that starts on the second line is refused as
    // well.
    if (line.empty()) throw ConfigError("the password file " + path + " is empty");
    return line;
}

}  // namespace korvelmqtt
