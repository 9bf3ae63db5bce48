/*
 * Turns a message and its elements into one block of bytes, and reads the 4-byte message header
 * back. Sizes are worked out from the elements on demand, so elements can be added until the
 * message is written. Writing checks the space first, then lays down transport header, message
 * header and elements, either in the caller's memory or in a block reserved in an outbound buffer.
 * The access-point list is filled from the console's analysis and appended like other elements.
 */
#include "kestrane/src/BLocp/BLocpMessage.h"

#include "kestrane/src/BLocp/BLocpMessageBufOutbound.h"
#include "kestrane/src/BLocp/BLocpMessageElement.h"
#include "kestrane/src/BLocp/BLocpMessageHeader.h"
#include "kestrane/src/BLocp/BLocpMsgElmtAPRssiMsmts.h"
#include "kestrane/src/BLocp/BLocpValuePolicies.h"
#include "kestrane/src/BLocp/LocpConsole.h"
#include "kestrane/src/BLocp/LocpNearestInt.h"
#include "kestrane/src/BLocp/LocpServices.h"
#include "kestrane/src/BLocp/LocpTrace.h"
#include "kestrane/src/BLocp/LocpWire.h"

BLocpMessage::BLocpMessage() : header_(std::make_shared<BLocpMessageHeader>()) {}

BLocpMessage::~BLocpMessage() = default;

// With one AP list of two entries: 27 bytes of element payload, 31 with its header, 35 with the
// message header, 44 with the transport header.
std::size_t BLocpMessage::GetTotalSize() const
{
    return (header_ ? BLocpMessageHeader::kSize : 0) + GetPayloadSize();
}

std::size_t BLocpMessage::GetPayloadSize() const
{
    return GetElementsSize() + kMessageHeaderSize;
}

std::size_t BLocpMessage::GetElementsSize() const
{
    std::size_t size = 0;
    for (const auto& element : elements_)
        if (element)
            size += element->GetTotalSize();
    return size;
}

bool BLocpMessage::Write(uint8_t* out, std::size_t length)
{
    const std::size_t total = GetTotalSize();
    const std::size_t payload = GetPayloadSize();
    // Checked before the length is set, because SetPayloadLength keeps just 24 bits and would
    // silently shorten a larger size.
    if (!header_ || length < total || payload > BLocpMessageHeader::kMaxPayloadLength)
        return false;
    // Has to precede the header's Write, which puts out the stored length.
    header_->SetPayloadLength(static_cast<uint32_t>(payload));
    if (!header_->Write(out, length))
        return false;
    if (!WriteMessageHeader(out + BLocpMessageHeader::kSize, length - BLocpMessageHeader::kSize))
        return false;
    uint8_t* at = out + BLocpMessageHeader::kSize + kMessageHeaderSize;
    std::size_t left = length - BLocpMessageHeader::kSize - kMessageHeaderSize;
    for (const auto& element : elements_) {
        if (!element)
            continue;
        if (!element->Write(at, left))
            return false;
        // The step relies on an element's GetTotalSize matching the bytes its Write produced; a
        // mismatch would shift every later element.
        const std::size_t size = element->GetTotalSize();
        at += size;
        left -= size;
    }
    return true;
}

bool BLocpMessage::WriteTo(const std::shared_ptr<BLocpMessageBufOutbound>& buffer)
{
    if (!buffer)
        return false;
    const std::size_t total = GetTotalSize();
    uint8_t* block = buffer->bytes.Reserve(total);
    if (!block)
        return false; // someone else's block is pending: leave it alone
    const bool written = Write(block, total);
    // Committed even after a failed write, since a block left pending would block the next
    // Reserve. On false the buffer may thus hold an incomplete message.
    buffer->bytes.Commit(total);
    return written;
}

void BLocpMessage::AddElement(std::shared_ptr<BLocpMessageElement> element)
{
    if (element)
        elements_.push_back(std::move(element));
}

void BLocpMessage::SetTransportHeader(std::shared_ptr<BLocpMessageHeader> header)
{
    // Null is accepted, but then the total size drops by 9 and Write fails.
    header_ = std::move(header);
}

bool BLocpMessage::ParseMessageHeader(const uint8_t* bytes, std::size_t length)
{
    if (!bytes || length < kMessageHeaderSize)
        return false;
    type_ = locp::GetU16(bytes);
    // Byte 3 is not looked at.
    sequence_ = bytes[2];
    return true;
}

bool BLocpMessage::WriteMessageHeader(uint8_t* out, std::size_t length) const
{
    if (!out || length < kMessageHeaderSize)
        return false;
    locp::PutU16(out, type_);
    out[2] = sequence_;
    out[3] = 0;
    return true;
}

void BLocpMessage::AddEmptyApList()
{
    AddElement(std::make_shared<BLocpMsgElmtAPRssiMsmts>());
}

void BLocpMessage::AddKnownApList(LocpServices& services)
{
    LocpTrace& trace = services.Trace();
    trace.Write("Locp adding current known AP list \n ");
    auto list = std::make_shared<BLocpMsgElmtAPRssiMsmts>();
    LocpConsole& console = services.Console();
    const auto analysis = console.GetAnalysis();
    // Without an analysis or an active link the list stays empty, yet it is still appended below,
    // so the receiver gets an element with count 0.
    if (analysis && services.IsLocpActive(true)) {
        const bool useNow = console.GetState() == SnmpConsole::Playback && services.AreTrapsAllowedInPlayback();
        if (auto buffer = analysis->OpenBssList()) {
            const int count = buffer->Count();
            if (count > 0) {
                for (const SnmpBss& bss : buffer->Copy(count)) {
                    if (bss.status == 0)
                        continue;
                    // Ad-hoc devices are left out of the list; the trace records which.
                    if (bss.adHoc || bss.categoryId == -2) {
                        trace.Printf("Device uid=%llx is an AdHoc (identified by outbound msg)\n",
                                     static_cast<unsigned long long>(bss.uniqueId));
                        continue;
                    }
                    BLocpMsgElmtAPRssiMsmts::Entry entry;
                    entry.address = bss.bssid;
                    entry.power = static_cast<int8_t>(LocpNearestInt(bss.avgPower));
                    entry.ageMs = services.GetValuePolicies().GetAgeMs(&bss, useNow);
                    // No limit is applied here: the element itself writes just the first 255
                    // entries.
                    list->AddEntry(entry);
                    trace.Printf("Locp adding AP: %02x:%02x:%02x:%02x:%02x:%02x, avgPower=%f\n", bss.bssid[0],
                                 bss.bssid[1], bss.bssid[2], bss.bssid[3], bss.bssid[4], bss.bssid[5],
                                 static_cast<double>(bss.avgPower));
                }
            }
        }
    }
    AddElement(list);
}
