#include "serverLib/Qeb/classifiers/ClassifierDescriptionHandler.h"

#include "common/TextCodec.h"
#include "serverLib/Qeb/classifiers/ClassifierXMLHandler.h"
#include "serverLib/Qeb/session/QebLog.h"

#include <xercesc/sax/SAXParseException.hpp>

#include <string_view>

namespace {

std::wstring wide(const std::u16string& text)
{
    return common::TextCodec::fromUtf16le(text.data(), text.size() * 2);
}

} // namespace

ClassifierDescriptionHandler::ClassifierDescriptionHandler(const ClassifierSet::Map& templates,
                                                           qeb::QebSensorLog* log)
    : templates_(templates), log_(log)
{
}

void ClassifierDescriptionHandler::startElement(const XMLCh*, const XMLCh* localname, const XMLCh*,
                                                const xercesc::Attributes&)
{
    if (std::u16string_view(localname) == u"classifierDescription") {
        type_ = 0;
        typeToShow_ = 0;
        name_.reset();
        description_.reset();
        category_.reset();
        supercategory_.reset();
        networklabel_.reset();
        devicelabel_.reset();
        displayDevice_ = displayNetwork_ = displayInstanceIndex_ = displayInstanceId_ = 0;
        displayModulationType_ = displayCenterFrequency_ = displayAddr_ = findable_ = 0;
        devices_.clear();
    }
    text_.clear();
    collecting_ = true;
}

void ClassifierDescriptionHandler::characters(const XMLCh* chars, const XMLSize_t length)
{
    if (collecting_)
        text_.append(chars, length);
}

void ClassifierDescriptionHandler::endElement(const XMLCh*, const XMLCh* localname, const XMLCh*)
{
    const std::u16string_view n(localname);
    if (n == u"type") {
        type_ = static_cast<uint32_t>(ClassifierXMLHandler::decimal(text_));
        typeToShow_ = type_;
    } else if (n == u"typeToShow") {
        typeToShow_ = static_cast<uint32_t>(ClassifierXMLHandler::decimal(text_));
    } else if (n == u"name") {
        name_ = wide(text_);
    } else if (n == u"description") {
        description_ = wide(text_);
    } else if (n == u"category") {
        category_ = wide(text_);
    } else if (n == u"supercategory") {
        supercategory_ = wide(text_);
    } else if (n == u"networklabel") {
        networklabel_ = wide(text_);
    } else if (n == u"devicelabel") {
        devicelabel_ = wide(text_);
    } else if (n == u"displayDevice") {
        displayDevice_ = 1;
    } else if (n == u"displayNetwork") {
        displayNetwork_ = 1;
    } else if (n == u"displayInstanceIndex") {
        displayInstanceIndex_ = 1;
    } else if (n == u"displayInstanceId") {
        displayInstanceId_ = 1;
    } else if (n == u"displayModulationType") {
        displayModulationType_ = 1;
    } else if (n == u"displayCenterFrequency") {
        displayCenterFrequency_ = 1;
    } else if (n == u"displayAddr") {
        displayAddr_ = 1;
    } else if (n == u"findable") {
        findable_ = 1;
    } else if (n == u"tag") {
        if (text_ == u"findable")
            findable_ = 1;
    } else if (n == u"device") {
        devices_.push_back(wide(text_));
    } else if (n == u"classifierDescription") {
        apply();
    }
    collecting_ = false;
    text_.clear();
}

void ClassifierDescriptionHandler::apply()
{
    auto it = templates_.find(type_);
    if (it == templates_.end())
        return;
    Classifier& t = *it->second;
    t.typeToShow = typeToShow_;
    if (name_) t.name = *name_;
    if (description_) t.description = *description_;
    if (category_) t.category = *category_;
    if (supercategory_) t.supercategory = *supercategory_;
    if (networklabel_) t.networklabel = *networklabel_;
    if (devicelabel_) t.devicelabel = *devicelabel_;
    t.displayDevice = displayDevice_;
    t.displayNetwork = displayNetwork_;
    t.displayInstanceIndex = displayInstanceIndex_;
    t.displayInstanceId = displayInstanceId_;
    t.displayModulationType = displayModulationType_;
    t.displayCenterFrequency = displayCenterFrequency_;
    t.displayAddr = displayAddr_;
    t.findable = findable_;
    if (!devices_.empty())
        t.setDevices(devices_);
}

void ClassifierDescriptionHandler::fatalError(const xercesc::SAXParseException& e)
{
    const std::u16string_view message(e.getMessage());
    const std::wstring text = common::TextCodec::fromUtf16le(message.data(), message.size() * 2);
    qeb::QebLog::write(log_, qeb::QEB_WARNING, 0, L"XML parse error: %ls at line %d", text.c_str(),
                       static_cast<int>(e.getLineNumber()));
    throw e;
}
