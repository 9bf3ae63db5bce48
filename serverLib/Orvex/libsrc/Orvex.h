/*
 * Gives the console one abstract interface over sensor control, recording and playback, band
 * selection and data delivery. The pure virtual operations run in an implementation that the entry
 * points create. The class holds no state of its own, so its helpers work from getSensorStatus or
 * from the id passed in. Among the ways results come back are arrays the caller supplies, shared
 * objects, and buffers that signal through a callback. The order of the virtuals is part of the
 * binary contract.
 */
#pragma once

#include "serverLib/Orvex/libsrc/ClassifierHelp.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>

namespace orvex {
// Forward declarations are enough for types used here only through pointers, references or
// shared_ptr. ClassifierHelp is held by value in a returned map, so its header is included
// instead.
class DeviceCategory;
class MonitoredBand;
class RfRange;
}
class AboutSensorInfo;
class Bss;
class BssBuffer;
class CaptureInfo;
class Channel;
class ChannelSummaryBuffer;
class Classifier;
class DeviceFinderBuffer;
class DeviceFinderCallback;
class DeviceStatsBuffer;
class Interferer;
class InterfererBuffer;
class MapManagerCallback;
class MapManagerObject;
class NetworkCategory;
class NotificationCallback;
class RtFftPlotBuffer;
class SensorStatus;
class SmcPlotBuffer;
class SnapshotBufferParams;
class SwPlotBuffer;
class SwPvfStreamParams;
class SwPvtPlotBuffer;
class SwPvtStreamParams;
struct MapManagerParams;

// The console's whole view of the analysis library. Instances come from initOrvex and
// enterReplay and go back through shutdownOrvex, never through delete. Band ids are 0, -1, -2,
// ...; channel ids 1, 2, 3, ...; an operation taking either reads a positive value as a channel.
class Orvex {
public:
    using Callback = std::shared_ptr<NotificationCallback>;
    using ClassifierMap = std::map<uint32_t, std::shared_ptr<Classifier>>;
    using ClassifierHelpMap = std::map<uint32_t, ClassifierHelp>;

    // The trailing numbers follow declaration order, which also sets the virtual table slots.
    // Moving or inserting a method would make callers that are already built reach the wrong one.
    // The result can be null, and isHdRtfftSupported tests for that.
    virtual std::shared_ptr<SensorStatus> getSensorStatus() = 0;                                     // 0
    virtual int getLibStatus() = 0;                                                                  // 1
    virtual int getNetworkCategory(uint64_t networkId) = 0;                                          // 2
    virtual int startRecording(const wchar_t* file, const wchar_t* settingsFile, int stopMode, int stopLimit,
                               uint64_t consoleVersion, wchar_t** spectrumConfigFiles) = 0;          // 3
    virtual void resumePlayback() = 0;                                                               // 4
    virtual void pausePlayback() = 0;                                                                // 5
    virtual void stopRecordOrPlayback() = 0;                                                         // 6
    virtual void seekPlayback(int seconds) = 0;                                                      // 7
    virtual bool getCaptureInfo(CaptureInfo* info) = 0;                                              // 8
    virtual time_t getCurrentTime() = 0;                                                             // 9
    // hasNextInterfererEvent and hasPrevInterfererEvent answer whether such an event exists, so
    // callers need not read a special meaning into the time.
    virtual time_t getNextInterfererEventTime() = 0;                                                 // 10
    virtual time_t getPrevInterfererEventTime() = 0;                                                 // 11
    virtual time_t getInitTime() = 0;                                                                // 12
    virtual bool saveReplayFileAs(const wchar_t* path) = 0;                                          // 13
    virtual bool hasNextInterfererEvent() = 0;                                                       // 14
    virtual bool hasPrevInterfererEvent() = 0;                                                       // 15
    // By its unit, 1000 plays at real speed and 500 at twice that speed.
    virtual void setPlaybackRate(int msPerCaptureSecond) = 0;                                        // 16
    virtual int getRadioBandCount() = 0;                                                             // 17
    virtual int getRadioBands(orvex::RfRange* out, int max) = 0;                                     // 18
    virtual bool monitorBands(orvex::RfRange* ranges, int count) = 0;                                // 19
    // Sizes the array for getMonitoredBands. The two calls are separate steps and the bands may
    // change in between, so max must be the array's real capacity, not a fresh count.
    virtual int getMonitoredBandCount() = 0;                                                         // 20
    virtual int getMonitoredBands(orvex::MonitoredBand* out, int max) = 0;                           // 21
    virtual void ceaseMonitoring(int bandId) = 0;                                                    // 22
    virtual orvex::MonitoredBand* getMonitoredBand(int bandId) = 0;                                  // 23
    // The bandwidth goes to out and the bool reports the outcome, so no frequency value has to
    // double as an error mark.
    virtual bool getBandResBWHz(int bandId, int64_t* out) = 0;                                       // 24
    virtual bool getBandMaxResolutionHz(int bandId, int64_t* out) = 0;                               // 25
    virtual int getRadioResolutionUnit() = 0;                                                        // 26
    virtual bool isWifiCapable() = 0;                                                                // 27
    virtual bool hasWifiNic() = 0;                                                                   // 28
    virtual int getChannels(Channel* out, int max) = 0;                                              // 29
    virtual int getChannelCount() = 0;                                                               // 30
    virtual void addChannel(int channelNumber, int64_t lowHz, int64_t highHz, const wchar_t* name) = 0; // 31
    // Returns a qeb::OpenStatus; 32 when the sensor was started already.
    virtual int startSensor(bool* isMaster, const wchar_t* address, std::wstring* masterAddress, int mode,
                            const wchar_t* key) = 0;                                                 // 32
    virtual void stopSensor() = 0;                                                                   // 33
    virtual void killTarnwick() = 0;                                                                 // 34
    virtual bool startFifo(int intervalSeconds) = 0;                                                 // 35
    // Returns nothing, so ask isHdRtfftSupported beforehand: an NSI version of 0x0100FFFF is still
    // refused there and 0x01010000 is the first accepted.
    virtual void setUseHdRtfft(bool use) = 0;                                                        // 36
    virtual time_t getOldestFifoTime() = 0;                                                          // 37
    // This and the other create calls that return a stream buffer hand out an OrvexStream. End it
    // with close(), which detaches and deletes it; a delete afterwards would free it twice.
    // detach() alone leaves the object alive without a source.
    virtual SmcPlotBuffer* createSmcPlotBuffer(int id, int64_t spanSeconds, int kind, Callback callback) = 0; // 38
    // The edges are in Hz here, while RtFftPlotBufferImpl keeps its window in whole kHz.
    virtual RtFftPlotBuffer* createRtFftPlotBuffer(int bandId, int64_t startHz, int64_t stopHz, int fftType,
                                                   Callback callback) = 0;                           // 39
    virtual SwPlotBuffer* createPvfPlotBuffer(SwPvfStreamParams* params, Callback callback) = 0;     // 40
    virtual SwPvtPlotBuffer* createPvtPlotBuffer(SwPvtStreamParams* params, Callback callback) = 0;  // 41
    virtual InterfererBuffer* createInterfererBuffer(Callback callback) = 0;                         // 42
    // The map entries share ownership, so a classifier stays alive for as long as a caller keeps
    // its entry.
    virtual int getClassifiers(ClassifierMap& out, int max) = 0;                                     // 43
    virtual std::shared_ptr<Classifier> getClassifier(int templateId) = 0;                           // 44
    virtual int getClassifierCount() = 0;                                                            // 45
    virtual int getDeviceCategoryCount() = 0;                                                        // 46
    virtual int getDeviceCategories(orvex::DeviceCategory* out, int max) = 0;                        // 47
    virtual wchar_t* getDeviceCategoryName(int categoryId) = 0;                                      // 48
    virtual orvex::DeviceCategory* findFixedDeviceCategory(int key) = 0;                             // 49
    virtual ChannelSummaryBuffer* createChannelSummaryBuffer(Callback callback) = 0;                 // 50
    // deviceId is the identity a device reports through geigerId, which need not be its uniqueId.
    // The callback is a raw pointer, so unlike the shared callbacks it is not kept alive by being
    // passed.
    virtual DeviceFinderBuffer* createDeviceFinderBuffer(DeviceFinderCallback* callback, int targetKind,
                                                         uint64_t deviceId) = 0;                     // 51
    virtual BssBuffer* createBssBuffer(Callback callback) = 0;                                       // 52
    virtual DeviceStatsBuffer* createDeviceStatsBuffer(int channel, int category, int period, int span,
                                                       int aggregation, Callback callback) = 0;      // 53
    virtual bool setAntenna(int antenna) = 0;                                                        // 54
    virtual AboutSensorInfo* getSensorInfo() = 0;                                                    // 55
    virtual int getClassifierStrings(int classifierId, wchar_t* out, int max) = 0;                   // 56
    // No buffer comes back, so there is nothing to close; stopSnapshotCapture is the counterpart.
    virtual void startSnapshotCapture(SnapshotBufferParams* params, Callback callback) = 0;          // 57
    virtual void stopSnapshotCapture(bool flag) = 0;                                                 // 58
    // Creation raises width and height to whole grid cells, so a caller must not count on the map
    // having exactly the size it asked for.
    virtual MapManagerObject* createMapManager(MapManagerParams* params, MapManagerCallback* callback) = 0; // 59
    // The networkId of an item is the 6-byte address as an id. It is not interchangeable with an
    // id from makeBSSId, which also carries the tag in bytes 6 and 7.
    virtual void setNetworkCategories(NetworkCategory* items, int count) = 0;                        // 60
    virtual void addNetworkCategories(NetworkCategory* items, int count) = 0;                        // 61
    virtual void setDefaultToUnknownAP(bool value) = 0;                                              // 62
    virtual void setCountWifiCCI(bool value) = 0;                                                    // 63
    virtual bool getCountWifiCCI() = 0;                                                              // 64
    // Takes interferer ids, which isIntfId recognises: 0x0000001200000005 shifts down to 0x12 and
    // passes, while a station id shifts down to 0xFFFF0000 or more and fails.
    virtual bool findInterferer(Interferer* out, uint64_t id) = 0;                                   // 65
    virtual bool findBss(Bss* out, uint64_t id) = 0;                                                 // 66
    virtual ClassifierHelpMap getClassifierDescriptions() = 0;                                       // 67

    // True when the sensor status names an NSI version above 0x0100FFFF.
    bool isHdRtfftSupported();
    // Interferer ids keep their top byte 0; network and station ids do not.
    static bool isIntfId(uint64_t id) { return (id >> 32) < 0x01000000u; }

protected:
    // Protected, so that only derived classes can construct or copy the interface.
    Orvex() = default;
    Orvex(const Orvex&) {}
    Orvex& operator=(const Orvex&) { return *this; }
    // Protected, so deleting through an Orvex pointer does not compile and callers must use
    // shutdownOrvex. Being non-virtual, it also takes no slot among the numbered methods.
    ~Orvex() = default;
};
