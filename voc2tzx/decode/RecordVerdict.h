#pragma once
// What the report calls a firmware record. A record with no header before
// it (a loader's own CAS READ with a sync byte of its own, or data whose
// header was never written) has no length to check: when every segment it
// holds has a good CRC it is as whole as can be told, not damaged.

#include "voc2tzx/decode/FirmwareRecord.h"

namespace voc2tzx {

// `data_promised`: a header just before it promised a data record, so a
// sync byte other than data's is damage, not a loader's own. A firmware
// header read with another sync byte is damage too: the CPC would pass it by.
Verdict ReportedVerdict(const FirmwareRecord& f, bool data_promised);

// Good CRCs, no header: a verdict that is no damage, but no length checked.
bool Headerless(const FirmwareRecord& f, bool data_promised);

}  // namespace voc2tzx
