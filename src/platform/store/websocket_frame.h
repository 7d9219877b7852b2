#pragma once

// The WebSocket frame as both ends of the remote store's connection write
// and read it: the device's channel and the server. Each end decides what it
// accepts (a client's frames are masked, a server's are not); the layout is
// kept here once.

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstring>

namespace cloud::websocket {

enum Opcode : unsigned char {
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};

enum CloseCode : quint16 {
    kCloseNormal = 1000,
    kCloseGoingAway = 1001,
    kCloseProtocolError = 1002,
    kCloseUnsupportedData = 1003,
    kCloseWrongDatatype = 1007,
    kClosePolicyViolation = 1008,
    kCloseTooBig = 1009,
};

// The most a frame's head takes: two bytes, eight of length, four of mask.
constexpr qsizetype kMaxHeadBytes = 14;

struct FrameHead {
    bool fin = false;
    unsigned char opcode = 0;
    // Bits an extension would give a meaning to; none is ever agreed.
    bool reserved = false;
    bool masked = false;
    quint64 length = 0;
    // The head's bytes, its mask included.
    qsizetype size = 0;
    unsigned char mask[4] = {};
};

enum class HeadRead {
    Incomplete,  // more bytes are needed to know it
    Whole,
    LengthOutOfRange,  // a 64-bit length with its top bit set
};

// The head of the frame at `bytes`, of which `available` have come.
inline HeadRead readHead(const unsigned char* bytes, qsizetype available, FrameHead& head)
{
    if (available < 2)
        return HeadRead::Incomplete;
    head.fin = bytes[0] & 0x80;
    head.reserved = bytes[0] & 0x70;
    head.opcode = bytes[0] & 0x0F;
    head.masked = bytes[1] & 0x80;
    quint64 length = bytes[1] & 0x7F;
    qsizetype size = 2;
    if (length == 126) {
        if (available < 4)
            return HeadRead::Incomplete;
        length = (quint64(bytes[2]) << 8) | bytes[3];
        size = 4;
    } else if (length == 127) {
        if (available < 10)
            return HeadRead::Incomplete;
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | bytes[2 + i];
        size = 10;
        if (length >> 63)
            return HeadRead::LengthOutOfRange;
    }
    if (head.masked) {
        if (available < size + 4)
            return HeadRead::Incomplete;
        std::memcpy(head.mask, bytes + size, 4);
        size += 4;
    }
    head.length = length;
    head.size = size;
    return HeadRead::Whole;
}

// Writes a final frame's head into `out` (kMaxHeadBytes at least), masked
// with `mask` when one is given; returns its size. Lengths take the
// shortest form, as readers may insist.
inline qsizetype writeHead(unsigned char* out, unsigned char opcode, quint64 length,
                           const unsigned char* mask = nullptr)
{
    const unsigned char maskBit = mask ? 0x80 : 0;
    out[0] = static_cast<unsigned char>(0x80 | opcode);
    qsizetype size = 2;
    if (length < 126) {
        out[1] = static_cast<unsigned char>(maskBit | length);
    } else if (length <= 0xFFFF) {
        out[1] = maskBit | 126;
        out[2] = static_cast<unsigned char>(length >> 8);
        out[3] = static_cast<unsigned char>(length);
        size = 4;
    } else {
        out[1] = maskBit | 127;
        for (int i = 0; i < 8; ++i)
            out[2 + i] = static_cast<unsigned char>(length >> (56 - 8 * i));
        size = 10;
    }
    if (mask) {
        std::memcpy(out + size, mask, 4);
        size += 4;
    }
    return size;
}

// `length` bytes of `in` masked (or unmasked: the same) into `out`, which
// may be `in` itself.
inline void applyMask(const unsigned char* in, unsigned char* out, quint64 length, const unsigned char* mask)
{
    // Eight bytes at a time: the mask repeats every four.
    uint64_t mask8 = 0;
    for (int k = 0; k < 8; ++k)
        mask8 |= uint64_t(mask[k % 4]) << (8 * k);
    quint64 i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        word ^= mask8;
        std::memcpy(out + i, &word, 8);
    }
    for (; i < length; ++i)
        out[i] = in[i] ^ mask[i % 4];
}

// The codes a peer may put in a close frame.
inline bool validCloseCode(quint16 code)
{
    return code >= 1000 && code < 5000 && code != 1004 && code != 1005 && code != 1006 && (code >= 3000 || code < 1012);
}

// After the whole frames of `in` up to `pos` were taken: a large message's
// room is given back, a small one's kept for the next; a long run of taken
// bytes before a partial frame is dropped so the buffer does not creep.
inline void compactRead(QByteArray& in, qsizetype& pos)
{
    if (pos == in.size()) {
        if (in.capacity() > 1024 * 1024)
            in = QByteArray();
        else
            in.resize(0);
        pos = 0;
    } else if (pos > 64 * 1024 && pos * 2 > in.size()) {
        in.remove(0, pos);
        pos = 0;
    }
}

}  // namespace cloud::websocket
