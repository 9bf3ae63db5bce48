/*
 * Keeps a session's templates by id and moves them to and from the sensor through a send callback.
 * A download fills in each template's request values, builds its record, sends the pending ones on
 * a master session and sets the loaded flags from the answers. An unload remembers which templates
 * were loaded and marks just those for the next download, so the two are meant to alternate.
 */
#include "serverLib/Qeb/classifiers/ClassifierSet.h"

#include "serverLib/Qeb/session/QebLog.h"

using qeb::QebLog;

bool ClassifierSet::insert(std::shared_ptr<SensorClassifier> tmpl)
{
    if (!tmpl)
        return false;
    // The id can still be read here: std::move passes a reference, and the pair sets its key
    // before it takes over the pointer.
    return map_.emplace(tmpl->templateId, std::move(tmpl)).second;
}

void ClassifierSet::clear()
{
    map_.clear();
    loadedIds_.clear();
}

void ClassifierSet::resetLoadedIds()
{
    // The loaded flags are not consulted, so a template that never reached the sensor is listed
    // too.
    loadedIds_.clear();
    for (const auto& [id, tmpl] : map_)
        loadedIds_.push_back(id);
}

std::shared_ptr<SensorClassifier> ClassifierSet::find(uint32_t templateId) const
{
    auto it = map_.find(templateId);
    if (it == map_.end())
        return {};
    // The cast holds because insert, which takes SensorClassifier pointers, is what fills the map.
    return std::static_pointer_cast<SensorClassifier>(it->second);
}

bool ClassifierSet::isTemplateLoaded(uint32_t templateId, bool sessionOpen) const
{
    auto t = find(templateId);
    if (!t)
        return false;
    // A new template starts with its download pending, so before the first opening it already
    // counts as loaded.
    return sessionOpen ? t->loaded != 0 : t->downloadPending != 0;
}

std::vector<SensorClassifier::ChannelPair> ClassifierSet::channelPairs(const ChannelMap* map, uint32_t nsiVersion,
                                                                       qeb::QebSensorLog* log)
{
    std::vector<SensorClassifier::ChannelPair> pairs;
    if (!map || map->entries.empty())
        return pairs;
    // The two limits apply in turn: 40 entries at version 0x01000001 leave 32 and drop 8, while
    // 300 at another version leave 255 and drop 45.
    size_t used = map->entries.size();
    if (nsiVersion == 0x01000001 && used > 32)
        used = 32;
    if (used > 255)
        used = 255; // the record counts its channels in one byte
    if (used < map->entries.size())
        QebLog::write(log, qeb::QEB_WARNING, 0, L"Only using first %u mandatory ChannelMapEntries (%u dropped)",
                      static_cast<unsigned>(used), static_cast<unsigned>(map->entries.size() - used));
    for (size_t i = 0; i < used; ++i) {
        const auto& e = map->entries[i];
        // A centre of 500000 with a half width of 3000 gives the pair 497000 and 503000.
        pairs.emplace_back(e.centerKHz - e.halfWidthKHz, e.centerKHz + e.halfWidthKHz);
    }
    return pairs;
}

bool ClassifierSet::download(const Download& d)
{
    if (map_.empty()) {
        QebLog::write(d.log, qeb::QEB_WARNING, 0, L"No classifier templates found");
        return false;
    }
    const auto pairs = channelPairs(d.channelMap.get(), d.nsiVersion, d.log);
    for (const auto& [id, base] : map_) {
        auto& t = static_cast<SensorClassifier&>(*base);
        // Zero means not set yet, so a later download keeps the first value. A request of 0
        // seconds counts as 20 and gives 20000000.
        if (t.requestValue == 0)
            t.requestValue = (d.templateSecs ? d.templateSecs : 20) * 1000000u;
        if (t.requestByte == 0)
            t.requestByte = static_cast<uint8_t>(d.templateValue);
        // Must follow the two assignments above, because the record takes copies of both request
        // values.
        const bool built = t.buildLoadRecord(pairs, d.nsiVersion);
        if (!built)
            QebLog::write(d.log, qeb::QEB_WARNING, 0, L"Template %u with its channel list is too large to load",
                          id);
        // A session that is not the master sends nothing and takes its templates as loaded.
        if (!d.master) {
            t.loaded = 1;
        } else if (t.downloadPending) {
            // Cleared first, so a record that was not built, a missing callback, no answer or
            // another template's id all leave it unloaded. A template that is not pending keeps
            // its flag.
            t.loaded = 0;
            if (built && d.send) {
                const auto answer = d.send(t, false);
                if (answer && *answer == t.templateId)
                    t.loaded = 1;
            }
        }
    }
    bool any = false;
    for (const auto& [id, t] : map_) {
        if (t->loaded)
            QebLog::write(d.log, qeb::QEB_INFO, 0, L"Loaded tmplID %u: %ls", id, t->name.c_str());
        else
            QebLog::write(d.log, qeb::QEB_WARNING, 0, L"Didn't load tmplID %u: %ls", id, t->name.c_str());
        any = any || t->loaded;
    }
    // Without mastership the list stays as it was last set, for instance by setLoadedTemplateIds.
    if (d.master) {
        loadedIds_.clear();
        for (const auto& [id, t] : map_)
            if (t->loaded)
                loadedIds_.push_back(id);
    }
    return any;
}

void ClassifierSet::unload(bool master, bool sessionOpen, uint32_t nsiVersion, const SendClassLoad& send)
{
    for (const auto& [id, base] : map_) {
        auto& t = static_cast<SensorClassifier&>(*base);
        // Taken before the send below can clear the loaded flag, since it decides at the end of
        // the loop whether the next download sends this template again.
        t.wasLoaded = t.loaded;
        t.downloadPending = 0;
        // From version 0x01020000 on no unload is sent, and the loaded flag stays as it is.
        if (master && sessionOpen && t.loaded && !t.loadRecord.empty() && nsiVersion < 0x01020000) {
            t.buildUnloadRecord();
            if (send) {
                const auto answer = send(t, true);
                if (answer && *answer == t.templateId)
                    t.loaded = 0;
            }
        }
        t.downloadPending = t.wasLoaded;
    }
}
