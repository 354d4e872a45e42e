/*
 * Reports a record that passes the headerless test as unchecked, and leaves every other verdict to
 * Judge.
 */
#include "voc2tzx/decode/RecordVerdict.h"

namespace voc2tzx {

bool Headerless(const FirmwareRecord& f, bool data_promised) {
    if (f.IsHeader() || (data_promised && !f.IsData()) || f.promised > 0 || f.misread_header) return false;
    // With no segments there is no CRC to vouch for the record, so it fails here.
    return !f.segments.empty() && f.AllCrcsGood() && !f.broke_off && !f.trailer_holds_record;
}

Verdict ReportedVerdict(const FirmwareRecord& f, bool data_promised) {
    return Headerless(f, data_promised) ? Verdict::unchecked : f.Judge();
}

}  // namespace voc2tzx
