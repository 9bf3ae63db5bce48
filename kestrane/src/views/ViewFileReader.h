#pragma once

#include "kestrane/src/xml/BXmlElement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BXmlDocument;

namespace views {

// Reads a saved view file, a file users keep and exchange: its size is bounded before parsing,
// a file that is not XML or lacks the graph list is refused with a reason a person can read, and
// only the direct children of the list are offered, in document order.
class ViewFileReader {
public:
    static constexpr std::uintmax_t kMaxBytes = 1u << 20;  // the XML reader's bound

    ViewFileReader();
    ~ViewFileReader();
    ViewFileReader(const ViewFileReader&) = delete;
    ViewFileReader& operator=(const ViewFileReader&) = delete;

    // False with Reason() set when nothing can be read. The elements live as long as the reader.
    bool Open(const std::wstring& path, const char* listElement);
    const std::vector<BXmlElement>& Graphs() const { return graphs_; }
    // String id of why Open failed (0 after success).
    std::uint32_t Reason() const { return reason_; }
    // The whole message for the user.
    std::wstring ErrorText(const std::wstring& path) const;

private:
    std::unique_ptr<BXmlDocument> document_;
    std::vector<BXmlElement> graphs_;
    std::uint32_t reason_ = 0;
};

} // namespace views
