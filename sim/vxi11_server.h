// qrv-sim's VXI-11 face: a portmapper answer, the core and abort channels,
// the instrument itself as "inst0" and a LAN-to-GPIB gateway's devices as
// "gpib0,N". It runs on its own thread and reaches the simulated supply the
// way any client does, over the simulator's SCPI socket (one connection per
// link), so faults, the line log and the control connection see its traffic
// like everyone else's and no state is shared between threads.
#ifndef QRVSIM_VXI11_SERVER_H
#define QRVSIM_VXI11_SERVER_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rpc_wire.h"
#include "tcp_listener.h"
#include "unique_fd.h"

namespace qrvsim {

struct Vxi11Config {
    std::string host = "127.0.0.1";
    int corePort = 0;
    // Where the portmapper answer is served: 111 normally, 0 a free port,
    // -1 nowhere. Port 111 already held (by the system's rpcbind) is not an
    // error: clients are then told the core port some other way.
    int portmapPort = 111;
    uint32_t maxRecvSize = 4096;
    int scpiPort = 0;                     // the simulator's own SCPI socket
    std::vector<unsigned> gpibAddresses;  // the gateway's devices gpib0,N
};

class Vxi11Server {
public:
    Vxi11Server() = default;
    ~Vxi11Server();
    Vxi11Server(const Vxi11Server&) = delete;
    Vxi11Server& operator=(const Vxi11Server&) = delete;

    // Binds the listeners. `note` tells why there is no portmapper answer
    // when port 111 could not be had.
    bool open(const Vxi11Config& config, std::string* error, std::string* note);
    int corePort() const { return core_.port(); }
    int portmapPort() const { return portmap_.fd() >= 0 ? portmap_.port() : 0; }

    void start();
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    enum class Role {
        Portmap,
        Core,
        Abort
    };
    // A call that cannot be answered yet: a read waiting for the supply's
    // reply, or a lock waiting for another link to let go.
    struct Pending {
        uint32_t xid = 0;
        uint32_t procedure = 0;
        uint32_t link = 0;
        uint32_t requestSize = 0;
        bool termCharSet = false;
        char termChar = 0;
        Clock::time_point deadline;
    };
    struct Client {
        UniqueFd fd;
        Role role;
        std::string in;
        std::string out;
        std::optional<Pending> pending;
        bool closed = false;
    };
    struct DeviceLink {
        std::string device;
        Client* owner = nullptr;
        UniqueFd scpi;
        std::string replies;  // bytes from the supply not yet read
        bool scpiGone = false;
    };

    void run();
    void accept(TcpListener& listener, Role role);
    void serviceClient(Client& c);
    void processRecords(Client& c);
    void handleCall(Client& c, const std::string& record);
    void handlePortmap(Client& c, uint32_t xid, uint32_t procedure, rpc::Reader& args);
    void handleCore(Client& c, uint32_t xid, uint32_t procedure, rpc::Reader& args);
    void handleAbort(Client& c, uint32_t xid, uint32_t procedure, rpc::Reader& args);
    // Tries to answer the client's pending call; true when it was answered.
    bool finishPending(Client& c, Clock::time_point now);
    void readSupply(DeviceLink& link);
    bool lockedByOther(uint32_t link) const;
    void destroyLink(uint32_t id);
    std::string controlQuery(const std::string& line);
    uint8_t statusByte();
    void closeGone();

    Vxi11Config config_;
    TcpListener portmap_;
    TcpListener core_;
    TcpListener abort_;
    UniqueFd stopRead_;
    UniqueFd stopWrite_;
    std::thread thread_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::map<uint32_t, DeviceLink> links_;
    std::map<std::string, uint32_t> lockHolder_;  // device name → link
    uint32_t nextLink_ = 1;
    UniqueFd control_;  // a control connection, for the status byte
};

}  // namespace qrvsim

#endif
