/*
 * Times the contenders in interleaved blocks and reduces the times to medians. A round is stored
 * for every contender or for none, so one index means the same round throughout, which medianRatio
 * relies on.
 */
#include "paired_rounds.h"

#include <algorithm>

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

PairedResult runPairedRounds(std::vector<Contender>& contenders, int rounds, int blockSize) {
    PairedResult result;
    const size_t n = contenders.size();
    for (const Contender& c : contenders) result.names.push_back(c.name);
    result.perExchangeUs.assign(n, {});
    // The + 1 keeps the warm-up at one exchange or more; a block size of 50 gives 13.
    for (Contender& c : contenders) c.block(blockSize / 4 + 1);  // warm-up
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> times(n, -1);
        for (size_t i = 0; i < n; ++i) {
            // With three contenders, round 1 runs them in the order 1, 2, 0.
            const size_t k = (static_cast<size_t>(round) + i) % n;
            times[k] = contenders[k].block(blockSize);
        }
        if (std::any_of(times.begin(), times.end(), [](double t) { return t <= 0; })) {
            ++result.failedBlocks;  // the whole round goes, so pairs stay pairs
            continue;
        }
        // A block of 50 that took 0.002 s is stored as 40 us.
        for (size_t k = 0; k < n; ++k) result.perExchangeUs[k].push_back(times[k] * 1e6 / blockSize);
    }
    return result;
}

double medianRatio(const PairedResult& r, int a, int b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < r.perExchangeUs[a].size(); ++i)
        ratios.push_back(r.perExchangeUs[a][i] / r.perExchangeUs[b][i]);
    return median(ratios);
}

double medianUs(const PairedResult& r, int contender) { return median(r.perExchangeUs[contender]); }
