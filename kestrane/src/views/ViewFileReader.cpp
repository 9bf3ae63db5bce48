/*
 * Loads a view file in stages, from cheap checks on the file itself to a well-formedness pass, the
 * DOM load and the search for the graph list. The first stage that fails stores its reason and
 * ends Open with no graphs held. ErrorText then turns that reason into the user's message.
 */
#include "kestrane/src/views/ViewFileReader.h"

#include "common/TextCodec.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/views/ViewStrings.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElementList.h"

#include <QFile>
#include <QXmlStreamReader>

#include <filesystem>

namespace views {

ViewFileReader::ViewFileReader() = default;
// Defined here because the header only forward-declares BXmlDocument, and destroying the
// unique_ptr needs the complete type.
ViewFileReader::~ViewFileReader() = default;

bool ViewFileReader::Open(const std::wstring& path, const char* listElement)
{
    // The elements are dropped before the document they came from, the same order in which the
    // members are destroyed.
    graphs_.clear();
    document_.reset();
    reason_ = 0;
    std::error_code ec;
    const std::filesystem::path file(common::TextCodec::toUtf8(path));
    if (!std::filesystem::is_regular_file(file, ec)) {
        reason_ = ids::kReasonMissing;
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // A file of exactly 1048576 bytes still passes. ec is tested first because file_size returns
    // the largest value on failure, which would otherwise read as too large.
    if (ec || size > kMaxBytes) {
        reason_ = ec ? ids::kReasonMissing : ids::kReasonTooLarge;
        return false;
    }
    // The DOM parser keeps what it read before an error; a cut or damaged file must not pass as a
    // shorter view, so the whole text is checked for well-formedness first.
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        reason_ = ids::kReasonMissing;
        return false;
    }
    QXmlStreamReader xml(in.read(static_cast<qint64>(kMaxBytes)));
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError()) {
        reason_ = ids::kReasonNotXml;
        return false;
    }
    document_ = std::make_unique<BXmlDocument>(nullptr);
    const BXmlElement root = document_->Load(path);
    if (!root.IsValid()) {
        reason_ = ids::kReasonNotXml;
        return false;
    }
    const BXmlElement list = root.GetChild(listElement);
    if (!list.IsValid()) {
        reason_ = ids::kReasonNoGraphList;
        return false;
    }
    const BXmlElementList children = list.GetChildList(nullptr);
    for (std::int32_t i = 0; i < children.GetCount(); ++i)
        if (BXmlElement e = children.GetAt(i); e.IsValid())
            graphs_.push_back(e);
    // A list without children is a success too, with Graphs() empty.
    return true;
}

// Meant for use after a failed Open, as reason_ is 0 otherwise.
std::wstring ViewFileReader::ErrorText(const std::wstring& path) const
{
    return FormatResourceString(ids::kViewFileUnreadable, path.c_str(), LoadResString(reason_).c_str());
}

} // namespace views
