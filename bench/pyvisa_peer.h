// The pyvisa-py peer (pyvisa_peer.py) as a child process, driven over pipes:
// each batch of queries is timed inside Python, so the pipe's round trip is
// not charged to the peer.
#ifndef BENCH_PYVISA_PEER_H
#define BENCH_PYVISA_PEER_H

#include <sys/types.h>

#include <string>

class PyvisaPeer {
public:
    // Starts `python script resource` and waits for it to be ready; on
    // failure error() says why and every batch fails.
    PyvisaPeer(const std::string& python, const std::string& script, const std::string& resource);
    ~PyvisaPeer();
    PyvisaPeer(const PyvisaPeer&) = delete;
    PyvisaPeer& operator=(const PyvisaPeer&) = delete;

    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Seconds the peer took for `count` queries, or a negative number;
    // cpuSeconds() then tells the CPU time it spent on them.
    double run(long long count);
    double cpuSeconds() const { return cpuSeconds_; }

private:
    std::string readLine();

    pid_t pid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    std::string pending_;
    std::string error_;
    double cpuSeconds_ = 0;
};

#endif
