// The one decoder of stored values: synchronous runs, asynchronous segments
// and single values all turn their bytes into the caller's output here.
#include <cstring>

#include "DataLoadEngine/CDataLoadEngineInternal.h"

namespace qxengine {

// Picks one output form, tested in the order text, complex, binary, scaled, raw. stride is the
// distance between values in buf and can be larger than the value itself. The text, complex,
// record, scaled and raw forms move their output pointer on, so a further call with the same out
// appends.
bool DecodeValues(CQXChannel* ch, const char* buf, int64_t stride, int64_t n, ValueOut& out) {
    if (out.textMode) {
        for (int64_t j = 0; j < n; ++j) {
            int64_t p = j * stride;
            *out.text++ = ch->GetCharValueFromBuf(buf, p);
        }
        return true;
    }
    // This is tested after text mode, which writes through out.text and needs no data pointer.
    if (!out.data) return false;
    if (out.complex) {
        for (int64_t j = 0; j < n; ++j) {
            int64_t p = j * stride;
            QXComplex c;
            ch->GetComplexValueFromBuf(buf, p, &c, out.scale);
            // Copying bytes avoids any demand on the alignment of the caller's buffer.
            std::memcpy(out.data, &c, sizeof c);
            out.data += sizeof c;
        }
        return true;
    }
    if (out.binary) {
        if (out.scale == BinaryRecord) {
            for (int64_t j = 0; j < n; ++j) {
                int64_t p = j * stride;
                ch->GetBinRecFromBuf(buf, p, out.data, 1);
                out.data += sizeof(QXBinarySample);
            }
            return true;
        }
        if (out.scale == BinarySample || out.scale == BinarySampleEx) {
            // The payloads are packed at data; `written` counts their bytes.
            for (int64_t j = 0; j < n; ++j) {
                int64_t p = j * stride;
                // out.data stays at the start of the buffer here; out.written carries the position
                // from one payload to the next, and out.capacity is passed along as the limit.
                ch->GetBinDataFromBuf(buf, p, out.data, out.written, out.capacity, out.scale);
            }
            return true;
        }
        return false;
    }
    if (out.scale == Scaled) {
        double* d = reinterpret_cast<double*>(out.data);
        if (out.portMessages) {
            // Port messages have no scaled number, so zeros fill their places and the output keeps
            // one double per value.
            std::fill(d, d + n, 0.0);
        } else if (stride == ch->GetStoredSampleBytes()) {
            // Values without gaps are converted in one call. With other bytes between them, the
            // loop below steps by stride instead.
            int64_t p = 0;
            ch->GetScaledValuesFromBuf(buf, n * stride, p, d, int(n));
        } else {
            for (int64_t j = 0; j < n; ++j) {
                int64_t p = j * stride;
                d[j] = ch->GetScaledValueFromBuf(buf, p, nullptr);
            }
        }
        out.data += n * int64_t(sizeof(double));
        return true;
    }
    if (out.scale == Raw) {
        const int64_t own = ch->GetSampleBytes();
        // One block copy is right only if the values need no conversion and lie without gaps.
        // Otherwise each goes through the channel, still taking own bytes in the output.
        if ((out.portMessages || PlainValue(ch)) && stride == own) {
            std::memcpy(out.data, buf, size_t(n * own));
            out.data += n * own;
            return true;
        }
        for (int64_t j = 0; j < n; ++j) {
            int64_t p = j * stride;
            ch->GetScaledValueFromBuf(buf, p, out.data);
            out.data += own;
        }
        return true;
    }
    return false;
}

}  // namespace qxengine
