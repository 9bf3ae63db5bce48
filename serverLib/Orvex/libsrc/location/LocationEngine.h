#pragma once

#include "serverLib/Orvex/libsrc/location/MapPoint.h"
#include "serverLib/Orvex/libsrc/location/PathLossModel.h"
#include "serverLib/Orvex/libsrc/location/TrackedDevice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class LocSysCallbacks;
struct HeatMapParam;
struct LocatedDevice;
struct VirtualAP;

// Places transmitters on a floor map: keeps the levels heard from each device at each waypoint
// and searches the transmit power and grid cell that explain them best under the indoor path-loss
// model; gives located devices, likelihood maps and predicted coverage maps. Coordinates in and
// out are in the map's unit (metres or feet), metres inside. Every operation runs under one lock.
class LocationEngine {
public:
    static constexpr double kCellMetres = 0.9144; // 3 ft
    static constexpr double kCellFeet = 3.0;
    static constexpr double kFeetToMetres = 0.3048;
    static constexpr double kMetresToFeet = 3.2808;

    // width and height (map unit) are raised to whole cells and written back.
    LocationEngine(LocSysCallbacks* callbacks, double* width, double* height, bool metric, int environment);
    ~LocationEngine();
    LocationEngine(const LocationEngine&) = delete;
    LocationEngine& operator=(const LocationEngine&) = delete;

    // True when the profile is current or was set; false for a profile that does not exist.
    bool setEnvironment(int profile);
    // The current profile; -1 until one was set.
    int getEnvironment();
    // Grid points across and down, and the cell size in the map's unit.
    void getGridSize(int* cols, int* rows, float* cellSize);

    void startMapReading(double x, double y);
    // False outside a reading, and when the device's readings reach ten or more.
    bool addReading(uint64_t deviceId, int templateId, float levelDbm);
    void stopMapReading();
    int removeWaypoint(double x, double y, double z = 0);
    bool moveWaypoint(double oldX, double oldY, double oldZ, double newX, double newY, double newZ);
    void lockDevice(uint64_t deviceId, double x, double y, int templateId);
    void unlockDevice(uint64_t deviceId);
    void addVirtualAP(const VirtualAP& ap);
    void removeDevice(uint64_t deviceId);

    // Likelihood (type 0) or coverage (type 1) of request.deviceIds[0], cols x rows floats; null
    // for anything else or a device without a place.
    std::unique_ptr<float[]> getHeatMap(const HeatMapParam& request);
    int countLocatedDevices(bool includeLocked);
    int getLocatedDevices(LocatedDevice* out, int capacity, bool includeLocked);

    // The cell of a point in metres, and a cell's position in metres.
    int cellOf(double xMetres, double yMetres) const;
    MapPoint cellPosition(int cell) const;
    // For tests: the device with exactly this id.
    const TrackedDevice* device(uint64_t deviceId);
    // The best evaluation of a device at one power (null without readings or a model).
    std::unique_ptr<LocationResult> evaluate(TrackedDevice& device, double power);

private:
    struct Place {
        MapPoint point;  // metres
        double power;    // dBm
        bool locked;
    };

    double toMetres(double v) const { return metric_ ? v : v * kFeetToMetres; }
    double toCaller(double v) const { return metric_ ? v : v * kMetresToFeet; }
    MapPoint snap(double x, double y, double z = 0) const;
    TrackedDevice* find(uint64_t deviceId);
    void stopReadingLocked();
    void search(TrackedDevice& device);
    // Where the device is; forMap searches a stale result even below four readings.
    std::optional<Place> locate(TrackedDevice& device, bool forMap);

    std::recursive_mutex lock_;
    LocSysCallbacks* callbacks_;                // the manager's, not owned
    bool metric_;
    int cols_ = 0;
    int rows_ = 0;
    int profile_ = -1;                          // -1: none yet
    std::unique_ptr<PathLossModel> model_;      // null without a profile
    std::map<uint64_t, std::unique_ptr<TrackedDevice>> devices_; // by id
    bool reading_ = false;                      // a map reading is active
    MapPoint readingAt_;                        // its snapped location
    int readingCell_ = 0;                       // and cell
    size_t mostReadings_ = 0;                   // largest count of current readings of a device
};
