// Sessions, attributes and status texts, through the C interface.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kvisa.h"
#include "peers.h"

namespace {

// Opens one socket session per test against a local peer. If an ASSERT in SetUp() fails, gtest
// skips the test body but still calls TearDown().
class Attributes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.listening());
        ASSERT_EQ(viOpen(rm_, peer_.resource().c_str(), VI_NO_LOCK, 0, &vi_), VI_SUCCESS);
    }
    void TearDown() override { viClose(vi_); }

    peers::Rm rm_;
    peers::TcpPeer peer_;
    ViSession vi_ = VI_NULL;
};

// viGetAttribute writes exactly the attribute's own type: a wider write
// would overrun the caller's variable.
TEST_F(Attributes, GetWritesTheNaturalTypeAndTheDefault) {
    // The size is the width the caller's variable would have, and the value is the default of a
    // session nobody has changed.
    const struct {
        ViAttr attr;
        size_t size;
        ViUInt64 value;
    } cases[] = {
        {VI_ATTR_TMO_VALUE, sizeof(ViUInt32), 2000},
        {VI_ATTR_TERMCHAR, sizeof(ViUInt8), '\n'},
        {VI_ATTR_TERMCHAR_EN, sizeof(ViBoolean), VI_FALSE},
        {VI_ATTR_TCPIP_NODELAY, sizeof(ViBoolean), VI_TRUE},
        {VI_ATTR_TCPIP_KEEPALIVE, sizeof(ViBoolean), VI_FALSE},
        {VI_ATTR_INTF_TYPE, sizeof(ViUInt16), VI_INTF_TCPIP},
        {VI_ATTR_USER_DATA, sizeof(ViAttrState), 0},
        {VI_ATTR_RM_SESSION, sizeof(ViSession), rm_.get()},
        {VI_ATTR_MAX_QUEUE_LENGTH, sizeof(ViUInt32), 50},
        {VI_ATTR_IO_PROT, sizeof(ViUInt16), 1},
        {VI_ATTR_WR_BUF_OPER_MODE, sizeof(ViUInt16), 2},
        {VI_ATTR_SEND_END_EN, sizeof(ViBoolean), VI_TRUE},
    };
    for (const auto& c : cases) {
        unsigned char out[16];
        std::memset(out, 0xA5, sizeof out);
        ASSERT_EQ(viGetAttribute(vi_, c.attr, out), VI_SUCCESS) << std::hex << c.attr;
        // Bytes past the attribute's width must still hold the 0xA5 fill. For VI_ATTR_TERMCHAR
        // only out[0] may change, and out[1] to out[15] stay as they were.
        for (size_t i = c.size; i < sizeof out; ++i) ASSERT_EQ(out[i], 0xA5) << std::hex << c.attr << " byte " << i;
        // Starts at zero because memcpy fills just c.size bytes, the low ones on a little-endian
        // machine.
        ViUInt64 value = 0;
        std::memcpy(&value, out, c.size);
        EXPECT_EQ(value, c.value) << std::hex << c.attr;
    }
}

// The settings the driver makes on a socket session, read back.
TEST_F(Attributes, DriverSettingsAreStoredAndReturned) {
    const struct {
        ViAttr attr;
        ViAttrState value;
        size_t size;
    } cases[] = {
        {VI_ATTR_TMO_VALUE, 8000, 4},
        {VI_ATTR_MAX_QUEUE_LENGTH, 50, 4},
        {VI_ATTR_SEND_END_EN, 1, 2},
        {VI_ATTR_TERMCHAR_EN, 1, 2},
        {VI_ATTR_DMA_ALLOW_EN, 0, 2},
        {VI_ATTR_FILE_APPEND_EN, 0, 2},
        {VI_ATTR_TCPIP_KEEPALIVE, 0, 2},
        {VI_ATTR_TERMCHAR, 13, 1},
        {VI_ATTR_TCPIP_NODELAY, 1, 2},
        {VI_ATTR_IO_PROT, 1, 2},
        {VI_ATTR_SUPPRESS_END_EN, 1, 2},
        {VI_ATTR_WR_BUF_OPER_MODE, 2, 2},
        {VI_ATTR_USER_DATA, 0x1122334455667788ull, 8},
        {VI_ATTR_TMO_VALUE, VI_TMO_INFINITE, 4},
    };
    // The settings pile up on one session. The timeout comes twice, first as 8000 and last as
    // VI_TMO_INFINITE, so a finite value must give way to the infinite one.
    for (const auto& c : cases) {
        ASSERT_EQ(viSetAttribute(vi_, c.attr, c.value), VI_SUCCESS) << std::hex << c.attr;
        // Zeroed and wide enough for the largest attribute, so a one-byte result such as 13
        // compares equal on a little-endian machine. The eight different bytes of the user data
        // would show up a value cut to 32 bits.
        ViUInt64 back = 0;
        ASSERT_EQ(viGetAttribute(vi_, c.attr, &back), VI_SUCCESS);
        EXPECT_EQ(back, c.value) << std::hex << c.attr;
    }
}

TEST_F(Attributes, RefusedSettingsSayWhy) {
    // The refused values sit just outside their types: 256 does not fit in a ViUInt8, 2 is no
    // boolean, and 0x100000000 would turn into a timeout of 0 if it were cut to 32 bits.
    const struct {
        ViAttr attr;
        ViAttrState value;
        ViStatus status;
    } cases[] = {
        {0x3FFF9999, 1, VI_ERROR_NSUP_ATTR},
        {VI_ATTR_ASRL_BAUD, 9600, VI_ERROR_NSUP_ATTR},  // not a serial session
        {VI_ATTR_RSRC_NAME, 0, VI_ERROR_ATTR_READONLY},
        {VI_ATTR_RM_SESSION, 0, VI_ERROR_ATTR_READONLY},
        {VI_ATTR_INTF_TYPE, 0, VI_ERROR_ATTR_READONLY},
        {VI_ATTR_TERMCHAR, 256, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_TERMCHAR_EN, 2, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_TMO_VALUE, 0x100000000ull, VI_ERROR_NSUP_ATTR_STATE},
    };
    for (const auto& c : cases) EXPECT_EQ(viSetAttribute(vi_, c.attr, c.value), c.status) << std::hex << c.attr;
    ViUInt32 x = 0;
    // Reading an attribute the session lacks gives the same status as setting it, and a null
    // destination is refused instead of being written through.
    EXPECT_EQ(viGetAttribute(vi_, 0x3FFF9999, &x), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(viGetAttribute(vi_, VI_ATTR_ASRL_BAUD, &x), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(viGetAttribute(vi_, VI_ATTR_TMO_VALUE, nullptr), VI_ERROR_INV_PARAMETER);
}

// Sessions a and b belong to the first manager and c to the second. b and c are open on the same
// terminal, so the test can see both that c survives and that b's lock is released.
TEST(Sessions, ClosingTheResourceManagerClosesItsSessions) {
    peers::TcpPeer peer;
    peers::Pty pty;
    ViSession rm = VI_NULL, otherRm = VI_NULL, a = VI_NULL, b = VI_NULL, c = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpenDefaultRM(&otherRm), VI_SUCCESS);
    EXPECT_NE(rm, otherRm);
    ASSERT_EQ(viOpen(rm, peer.resource().c_str(), VI_NO_LOCK, 0, &a), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, pty.resource().c_str(), VI_NO_LOCK, 0, &b), VI_SUCCESS);
    ASSERT_EQ(viOpen(otherRm, pty.resource().c_str(), VI_NO_LOCK, 0, &c), VI_SUCCESS);
    ViSession owner = VI_NULL;
    ASSERT_EQ(viGetAttribute(b, VI_ATTR_RM_SESSION, &owner), VI_SUCCESS);
    EXPECT_EQ(owner, rm);
    // Taken on b so that c could not get the exclusive lock as long as b held it.
    ASSERT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, 200, VI_NULL, VI_NULL), VI_SUCCESS);

    ASSERT_EQ(viClose(rm), VI_SUCCESS);
    ViUInt32 tmo;
    EXPECT_EQ(viGetAttribute(a, VI_ATTR_TMO_VALUE, &tmo), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viGetAttribute(b, VI_ATTR_TMO_VALUE, &tmo), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viGetAttribute(c, VI_ATTR_TMO_VALUE, &tmo), VI_SUCCESS);
    EXPECT_EQ(viLock(c, VI_EXCLUSIVE_LOCK, 200, VI_NULL, VI_NULL), VI_SUCCESS);  // b's lock went with it
    // The closed manager's handle is dead as well and cannot open anything new.
    EXPECT_EQ(viOpen(rm, pty.resource().c_str(), VI_NO_LOCK, 0, &a), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(otherRm), VI_SUCCESS);
    // Closing the second manager has already closed c, so closing it by hand finds no session.
    EXPECT_EQ(viClose(c), VI_ERROR_INV_OBJECT);
}

TEST(Sessions, BadHandlesAreRefusedEverywhere) {
    peers::Rm rm;
    peers::Pty pty;
    ViSession closed = VI_NULL;
    ASSERT_EQ(viOpen(rm, pty.resource().c_str(), VI_NO_LOCK, 0, &closed), VI_SUCCESS);
    ASSERT_EQ(viClose(closed), VI_SUCCESS);
    // Covers the null handle, one that was valid until it was closed, and two that were not handed
    // out here.
    for (const ViSession vi : {ViSession{VI_NULL}, closed, ViSession{0xDEADBEEF}, ViSession{0xFFFFFFFF}}) {
        SCOPED_TRACE(vi);
        ViByte buf[8] = {};
        // Starts at 77, as s below starts at 0x1234, so that the zero and the VI_NULL checked
        // later must have been written by the failing calls.
        ViUInt32 n = 77;
        ViUInt32 tmo = 0;
        ViSession s = 0x1234;
        EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(viRead(vi, buf, sizeof buf, &n), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(viWrite(vi, buf, sizeof buf, &n), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &tmo), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 100, VI_NULL, VI_NULL), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(viUnlock(vi), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(viFlush(vi, VI_READ_BUF_DISCARD), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(viOpen(vi, pty.resource().c_str(), VI_NO_LOCK, 0, &s), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(s, VI_NULL);
    }
    // A resource manager is not an instrument.
    ViByte buf[4];
    // The handle is valid but of the wrong kind, hence "operation not supported" and not "invalid
    // object". Attributes still work on it, and user starts at 1 so that the 0 must come from the
    // library.
    EXPECT_EQ(viRead(rm, buf, sizeof buf, nullptr), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viLock(rm, VI_EXCLUSIVE_LOCK, 100, VI_NULL, VI_NULL), VI_ERROR_NSUP_OPER);
    ViAttrState user = 1;
    EXPECT_EQ(viGetAttribute(rm, VI_ATTR_USER_DATA, &user), VI_SUCCESS);
    EXPECT_EQ(user, 0u);
}

// Only the codes listed here are checked, so a new status code needs its own entry.
TEST(StatusDesc, EveryCodeOfTheLibraryHasItsOwnText) {
    const ViStatus codes[] = {
        VI_SUCCESS,
        VI_SUCCESS_TERM_CHAR,
        VI_SUCCESS_MAX_CNT,
        VI_WARN_UNKNOWN_STATUS,
        VI_SUCCESS_NESTED_EXCLUSIVE,
        VI_ERROR_SYSTEM_ERROR,
        VI_ERROR_INV_OBJECT,
        VI_ERROR_RSRC_LOCKED,
        VI_ERROR_RSRC_NFOUND,
        VI_ERROR_INV_RSRC_NAME,
        VI_ERROR_INV_ACC_MODE,
        VI_ERROR_TMO,
        VI_ERROR_NSUP_ATTR,
        VI_ERROR_NSUP_ATTR_STATE,
        VI_ERROR_ATTR_READONLY,
        VI_ERROR_INV_LOCK_TYPE,
        VI_ERROR_INV_ACCESS_KEY,
        VI_ERROR_ALLOC,
        VI_ERROR_IO,
        VI_ERROR_NSUP_OPER,
        VI_ERROR_INV_PARAMETER,
        VI_ERROR_SESN_NLOCKED,
        VI_ERROR_LIBRARY_NFOUND,
        VI_ERROR_CONN_LOST,
        VI_ERROR_ABORT,
    };
    std::set<std::string> seen;
    for (const ViStatus code : codes) {
        char desc[256];
        // Filled without a terminator: a length below 256 then proves that the library ended the
        // text itself.
        std::memset(desc, 'x', sizeof desc);
        EXPECT_EQ(viStatusDesc(VI_NULL, code, desc), VI_SUCCESS) << std::hex << code;
        const size_t len = strnlen(desc, sizeof desc);
        EXPECT_GT(len, 0u);
        EXPECT_LT(len, sizeof desc);
        // insert() reports false for a text that is already in the set, which means two codes
        // share it.
        EXPECT_TRUE(seen.insert(desc).second) << "shared text: " << desc;
    }
}

TEST(StatusDesc, UnknownCodesAreNamedByNumber) {
    peers::Rm rm;
    // Two positive codes and a negative one. An unknown code is a warning, not an error, and the
    // text is still filled in.
    for (const ViStatus code : {ViStatus{0x12345678}, ViStatus(0xBFFF0FFF), ViStatus{1}}) {
        char desc[256] = {};
        EXPECT_EQ(viStatusDesc(rm, code, desc), VI_WARN_UNKNOWN_STATUS);
        char number[16];
        // The number is padded to eight digits, so code 1 must appear as "0x00000001". The cast
        // prints a negative status as its bit pattern.
        std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(code));
        EXPECT_NE(std::string(desc).find(number), std::string::npos) << desc;
    }
    // A bad session must leave an empty text, not the caller's old one. VI_NULL is accepted as the
    // session in the test above, but a made-up handle is not.
    char desc[256] = "stale";
    EXPECT_EQ(viStatusDesc(0xDEADBEEF, VI_SUCCESS, desc), VI_ERROR_INV_OBJECT);
    EXPECT_STREQ(desc, "");
    EXPECT_EQ(viStatusDesc(rm, VI_SUCCESS, nullptr), VI_ERROR_INV_PARAMETER);
}

}  // namespace
