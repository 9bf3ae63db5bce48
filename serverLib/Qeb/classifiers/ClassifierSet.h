#pragma once

#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/classifiers/SensorClassifier.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace qeb {
class QebSensorLog;
}

// The templates of a session: the template map by ascending id and the loaded-template list,
// with the download to and unload from the sensor. The session's lock guards it; the sending of
// ClassLoad commands is the caller's (a command that waits for its response).
class ClassifierSet {
public:
    using Map = std::map<uint32_t, std::shared_ptr<Classifier>>;
    // Sends one ClassLoad record and waits for its response; the response's template id (the
    // u32 at offset 8), or none when the sensor did not answer.
    using SendClassLoad = std::function<std::optional<uint32_t>(SensorClassifier& tmpl, bool unload)>;

    // What a download needs from the interferer request and the session.
    struct Download {
        uint32_t templateSecs = 20;                   // the request's templateSecs
        uint32_t templateValue = 0;                   // the request's templateValue
        bool master = true;                           // the session is the sensor's master
        uint32_t nsiVersion = 0;                      // negotiated version
        std::shared_ptr<const ChannelMap> channelMap; // the map last set through setChannelMap
        SendClassLoad send;                           // master sessions only
        qeb::QebSensorLog* log = nullptr;             // the session's log
    };

    // Adds a template; an id already present keeps the earlier one. False when dropped.
    bool insert(std::shared_ptr<SensorClassifier> tmpl);
    void clear();
    // The loaded-template list := every id of the map, ascending.
    void resetLoadedIds();

    const Map& map() const { return map_; }
    std::shared_ptr<SensorClassifier> find(uint32_t templateId) const;
    // While the session is open a template's loaded flag, otherwise its pending download.
    bool isTemplateLoaded(uint32_t templateId, bool sessionOpen) const;
    std::list<uint32_t> loadedTemplateIds() const { return loadedIds_; }
    // The sensor's template-list record replaces the list.
    void setLoadedTemplateIds(std::list<uint32_t> ids) { loadedIds_ = std::move(ids); }

    // The channel list of a download: at most 32 entries for an NSI 1.0.0.1 sensor and never
    // more than the record's one-byte count holds; a warning names what was dropped.
    static std::vector<SensorClassifier::ChannelPair> channelPairs(const ChannelMap* map, uint32_t nsiVersion,
                                                                   qeb::QebSensorLog* log);

    // Downloads the templates at the interferer stream's opening; true when one is loaded.
    bool download(const Download& d);
    // Unloads them at the interferer stream's closing.
    void unload(bool master, bool sessionOpen, uint32_t nsiVersion, const SendClassLoad& send);

private:
    Map map_;
    std::list<uint32_t> loadedIds_;
};
