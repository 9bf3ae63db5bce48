/*
 * Estimates where transmitters sit on a grid over a map, from signal levels measured at known
 * points. Levels gathered between startMapReading and stopMapReading are averaged into one stored
 * reading per device. To locate a device, search tries a range of transmit powers, and evaluate
 * finds for each the cell whose predicted levels differ least from the stored ones. The outcome is
 * cached in the device; devices locked by the caller skip the search. Positions are held in
 * metres, and one recursive lock guards the state because public methods call one another.
 */
#include "serverLib/Orvex/libsrc/location/LocationEngine.h"

#include "serverLib/Orvex/libsrc/MapManagerCallback.h"
#include "serverLib/Orvex/libsrc/MapTypes.h"
#include "serverLib/Orvex/libsrc/location/LocSysCallbacks.h"
#include "serverLib/Qeb/session/QebLog.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDebug = -1;
constexpr size_t kReadingsForCompletion = 10;
constexpr size_t kReadingsToLocate = 4;

// Whole cells of size cell covering length; a length that is a whole number of cells already
// (up to rounding) is not raised by one more.
int cellsCovering(double length, double cell)
{
    // The small subtraction absorbs rounding noise: a quotient of 4.0000000001 gives 4 cells,
    // while 4.2 gives 5.
    return static_cast<int>(std::ceil(length / cell - 1e-9));
}

} // namespace

LocationEngine::LocationEngine(LocSysCallbacks* callbacks, double* width, double* height, bool metric, int environment)
    : callbacks_(callbacks), metric_(metric)
{
    const double cell = metric ? kCellMetres : kCellFeet;
    const double w = width ? *width : 0, h = height ? *height : 0;
    // A missing, zero or negative size gives no cells but still one grid point after the
    // increments below. cellOf needs that, since it clamps to the range 0 to cols_ - 1.
    cols_ = std::max(cellsCovering(w, cell), 0);
    rows_ = std::max(cellsCovering(h, cell), 0);
    // The caller's size is rounded up in place to whole cells: with cells of 2 units, a width of
    // 9.2 becomes 10, which is 5 cells and 6 grid points.
    if (width)
        *width = cols_ * cell;
    if (height)
        *height = rows_ * cell;
    // Grid points on both edges.
    ++cols_;
    ++rows_;
    // If the profile is unknown, no model is made; search, evaluate and getHeatMap check for that
    // and give no result.
    setEnvironment(environment);
}

LocationEngine::~LocationEngine() = default;

bool LocationEngine::setEnvironment(int profile)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Setting the current profile again keeps the model and the cached results.
    if (profile == profile_)
        return true;
    // Looked up before anything changes, so an unknown profile leaves the earlier model and
    // results in use.
    const PathLossModel::Profile* values = PathLossModel::profile(profile);
    if (!values)
        return false;
    profile_ = profile;
    model_ = std::make_unique<PathLossModel>(cols_, rows_, kCellMetres, *values);
    for (auto& [id, device] : devices_) {
        // A result found with the old model no longer fits; the stored readings are measurements
        // and stay.
        device->result.reset();
        for (const auto& [cell, reading] : device->storedReadings)
            model_->losses(cell);
    }
    return true;
}

int LocationEngine::getEnvironment()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return profile_;
}

void LocationEngine::getGridSize(int* cols, int* rows, float* cellSize)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (cols)
        *cols = cols_;
    if (rows)
        *rows = rows_;
    if (cellSize)
        *cellSize = static_cast<float>(metric_ ? kCellMetres : kCellFeet);
}

int LocationEngine::cellOf(double x, double y) const
{
    // Adding 0.5 before truncating picks the nearest grid point: 2.6 cells from the edge gives
    // column 3, 2.4 gives column 2. Points off the map go to the nearest edge.
    const int col = std::clamp(static_cast<int>(x / kCellMetres + 0.5), 0, cols_ - 1);
    const int row = std::clamp(static_cast<int>(y / kCellMetres + 0.5), 0, rows_ - 1);
    // Cells are numbered row by row: with 6 columns, column 3 of row 2 is cell 15. cellPosition
    // reverses this with 15 % 6 = 3 and 15 / 6 = 2.
    return col + row * cols_;
}

MapPoint LocationEngine::cellPosition(int cell) const
{
    MapPoint p;
    p.kind = MapPoint::kFixed;
    p.x = (cell % cols_) * kCellMetres;
    p.y = (cell / cols_) * kCellMetres;
    return p;
}

MapPoint LocationEngine::snap(double x, double y, double z) const
{
    // Takes the caller's units and returns metres, with z passed through unconverted. A snapped
    // point goes straight to cellOf; snapping it again would convert it twice.
    MapPoint p = cellPosition(cellOf(toMetres(x), toMetres(y)));
    p.z = z;
    return p;
}

TrackedDevice* LocationEngine::find(uint64_t deviceId)
{
    const auto exact = devices_.find(deviceId);
    if (exact != devices_.end())
        return exact->second.get();
    // With no exact match, the callback may recognise the device under another id. The device
    // returned can therefore be stored under a key other than deviceId.
    if (callbacks_)
        for (auto& [id, device] : devices_)
            if (callbacks_->IsSameDevice(deviceId, id))
                return device.get();
    return nullptr;
}

const TrackedDevice* LocationEngine::device(uint64_t deviceId)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Matches the exact id only, unlike find. The engine keeps ownership, and the pointer ends
    // with removeDevice.
    const auto it = devices_.find(deviceId);
    return it != devices_.end() ? it->second.get() : nullptr;
}

void LocationEngine::startMapReading(double x, double y)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A reading still open is averaged and stored first; otherwise the clearing below would lose
    // its levels.
    if (reading_)
        stopReadingLocked();
    reading_ = true;
    readingAt_ = snap(x, y);
    readingCell_ = cellOf(readingAt_.x, readingAt_.y);
    qebAddLogEntry(kDebug, L"***   StartMapReading at (%.1f, %.1f)   ***", readingAt_.x, readingAt_.y);
    mostReadings_ = 0;
    for (auto& [id, device] : devices_)
        device->currentReadings.clear();
    if (model_)
        model_->losses(readingCell_);
}

bool LocationEngine::addReading(uint64_t deviceId, int templateId, float levelDbm)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!reading_)
        return false;
    TrackedDevice* device = find(deviceId);
    if (!device) {
        auto made = std::make_unique<TrackedDevice>(deviceId, templateId);
        device = made.get();
        devices_[deviceId] = std::move(made);
    }
    device->currentReadings.push_back({readingAt_, levelDbm, readingCell_});
    const size_t n = device->currentReadings.size();
    // Progress follows the device heard most often at this spot. If one device has 4 levels,
    // another's third is kept without a report, and the first one's fifth reports 50.
    if (n <= mostReadings_)
        return true;
    mostReadings_ = n;
    // The callback runs with the lock held; as the lock is recursive, it may call the engine again
    // on the same thread.
    MapManagerCallback* callback = callbacks_ ? callbacks_->mapCallback() : nullptr;
    if (n < kReadingsForCompletion) {
        if (callback)
            callback->ReadingProgress(static_cast<int>(mostReadings_ * 10));
        return true;
    }
    // This spot's average is stored only when the reading stops, so three stored readings plus
    // this one make the four that locate asks for.
    if (callback)
        callback->ReadingComplete(false, device->storedReadings.size() >= 3);
    // False tells the caller that enough levels have come in. The reading itself stays open until
    // stopMapReading or the next startMapReading.
    return false;
}

void LocationEngine::stopMapReading()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    stopReadingLocked();
}

// The caller holds the lock. Devices not heard at this spot get no stored reading, so silence does
// not count as a weak signal.
void LocationEngine::stopReadingLocked()
{
    for (auto& [id, device] : devices_) {
        if (device->currentReadings.empty())
            continue;
        WaypointReading averaged = device->currentReadings.front();
        float sum = 0;
        for (const WaypointReading& r : device->currentReadings)
            sum += r.level;
        // A plain mean of the dBm values: -60 and -70 give -65.
        averaged.level = sum / static_cast<float>(device->currentReadings.size());
        device->currentReadings.clear();
        device->storedReadings.emplace(averaged.cell, averaged);
    }
    reading_ = false;
    qebAddLogEntry(kDebug, L"***   StopMapReading   ***");
}

std::unique_ptr<LocationResult> LocationEngine::evaluate(TrackedDevice& device, double power)
{
    if (!model_ || device.storedReadings.empty())
        return nullptr;
    auto result = std::make_unique<LocationResult>();
    result->power = power;
    result->cols = cols_;
    result->rows = rows_;
    result->cellMetres = kCellMetres;
    std::vector<float>& e = result->map;
    e.assign(static_cast<size_t>(model_->cellCount()), 0.0f);
    for (const auto& [cell, reading] : device.storedReadings) {
        // Coverage from the reading's cell stands in for the level that a transmitter at cell i
        // would give there, taking path loss as equal both ways. One model call per reading thus
        // serves all candidate cells.
        const std::vector<float> predicted = model_->coverage(cell, power);
        for (size_t i = 0; i < e.size(); ++i) {
            const float diff = reading.level - predicted[i];
            // Squared errors add up over the readings: levels of -60 and -70 against predictions
            // of -63 and -66 give 9 + 16 = 25.
            e[i] += diff * diff;
        }
        ++result->readings;
    }
    // Among equal smallest errors cell 0 wins when it is one, otherwise the highest index.
    float lowest = e[0], highest = e[0];
    size_t best = 0;
    // Runs from the last cell to the first with a strict comparison, starting from cell 0's error:
    // errors 5, 3, 3 give cell 2, and 3, 3, 5 give cell 0.
    for (size_t i = e.size(); i-- > 0;) {
        if (e[i] < lowest) {
            lowest = e[i];
            best = i;
        } else if (e[i] > highest) {
            highest = e[i];
        }
    }
    // Gaussian errors of 7 dB per reading: the likelihood scaled to 100 at the best cell, 0 at
    // the worst. Every cell equally good gives 100 everywhere.
    const double k = (-1.0 / 98.0) / result->readings;
    // 98 is twice 7 squared, and k also divides by the number of readings, so the exponent is the
    // mean squared error over 98. Four readings with a summed error of 392 give exp(-1), about
    // 0.37.
    const double g = std::exp(k * lowest), h = std::exp(k * highest);
    // The scale is relative to this device and power: 100 marks the best cell on the grid, not a
    // certain match. The comparison of g and h avoids a division by zero.
    for (float& v : e)
        v = g != h ? static_cast<float>((std::exp(k * v) - h) * 100.0 / (g - h)) : 100.0f;
    // The summed squared error. search compares it only between powers of one device over the same
    // readings, where sum and mean rank alike.
    result->error = lowest;
    result->best = cellPosition(static_cast<int>(best));
    result->best.kind = MapPoint::kFound;
    qebAddLogEntry(kDebug, L"TxCheck Device=%016llX pwr=%5.1f located at (%.1f, %.1f)\tmse=%.2e",
                   static_cast<unsigned long long>(device.deviceId), power, result->best.x, result->best.y,
                   static_cast<double>(lowest));
    return result;
}

void LocationEngine::search(TrackedDevice& device)
{
    if (!model_ || device.storedReadings.empty() || device.maxPower < device.minPower)
        return;
    std::unique_ptr<LocationResult> best;
    auto consider = [&](double p) {
        std::unique_ptr<LocationResult> r = evaluate(device, p);
        // The strict comparison keeps the earlier candidate on a tie, which in the coarse pass is
        // the higher power.
        if (r && (!best || r->error < best->error))
            best = std::move(r);
    };
    // Both step sizes must be above zero, or these loops would not end.
    for (double p = device.maxPower; p >= device.minPower; p -= device.coarseStep)
        consider(p);
    if (!best)
        return;
    // Copied because best can change during the fine passes, while their limits must stay around
    // the coarse winner.
    const double anchor = best->power;
    // Fills the gap between coarse steps, whose neighbours were tried already. With an anchor of
    // 20, a coarse step of 6 and a fine step of 2, this tries 22 and 24 and the next loop 18 and
    // 16, within the device's limits.
    for (double p = anchor + device.fineStep; p < std::min(anchor + device.coarseStep, device.maxPower);
         p += device.fineStep)
        consider(p);
    for (double p = anchor - device.fineStep; p > std::max(anchor - device.coarseStep, device.minPower);
         p -= device.fineStep)
        consider(p);
    qebAddLogEntry(kDebug, L"Device=%016llX pwr=%.1f located at (%.1f, %.1f)   mse=%.2e, %u reading spots",
                   static_cast<unsigned long long>(device.deviceId), best->power, best->best.x, best->best.y,
                   static_cast<double>(best->error), static_cast<unsigned>(device.storedReadings.size()));
    device.result = std::move(best);
    // locate compares this with the current number of readings to see whether the result is still
    // up to date.
    device.resultReadingCount = device.storedReadings.size();
}

std::optional<LocationEngine::Place> LocationEngine::locate(TrackedDevice& device, bool forMap)
{
    if (device.locked()) {
        const double power = device.powerKnown ? device.knownPower
                             : device.result  ? device.result->power
                                              : device.maxPower;
        return Place{device.placement, power, true};
    }
    // The count reveals only added or removed readings. A change that keeps the count, such as
    // moving a waypoint or changing the environment, has to reset the result itself.
    const bool fresh = device.result && device.resultReadingCount == device.storedReadings.size();
    if (!fresh) {
        // Below four reading spots no position is reported, but a likelihood map may still be
        // drawn from fewer.
        if (device.storedReadings.size() < kReadingsToLocate && !forMap)
            return std::nullopt;
        search(device);
    }
    if (!device.result)
        return std::nullopt;
    return Place{device.result->best, device.result->power, false};
}

int LocationEngine::countLocatedDevices(bool includeLocked)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    int n = 0;
    // Counts by stored readings without searching, so for the same state it is an upper limit on
    // what getLocatedDevices fills in.
    for (const auto& [id, device] : devices_)
        if (device->locked() ? includeLocked : device->storedReadings.size() >= kReadingsToLocate)
            ++n;
    return n;
}

int LocationEngine::getLocatedDevices(LocatedDevice* out, int capacity, bool includeLocked)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!out || capacity <= 0)
        return 0;
    int n = 0;
    for (auto& [id, device] : devices_) {
        if (n >= capacity)
            break;
        if (device->locked() ? !includeLocked : device->storedReadings.size() < kReadingsToLocate)
            continue;
        // Can run a whole power search for each device whose result is out of date, with the lock
        // held throughout.
        const std::optional<Place> place = locate(*device, false);
        if (!place)
            continue;
        LocatedDevice& d = out[n++];
        d.deviceId = id;
        // Positions are in metres internally and go back to the caller's units only here.
        d.x = toCaller(place->point.x);
        d.y = toCaller(place->point.y);
        d.locked = place->locked;
        d.power = place->power;
    }
    return n;
}

std::unique_ptr<float[]> LocationEngine::getHeatMap(const HeatMapParam& request)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!request.deviceIds || request.deviceCount < 1 || !model_)
        return nullptr;
    // Only the first id of the request is used.
    TrackedDevice* device = find(request.deviceIds[0]);
    if (!device)
        return nullptr;
    std::vector<float> values;
    if (request.type == MapApi::Likelihood) {
        // A locked device's place comes from the caller, so there is no search to take likelihoods
        // from.
        if (device->locked())
            return nullptr;
        const std::optional<Place> place = locate(*device, true);
        if (!place || !device->result)
            return nullptr;
        values = device->result->map;
    } else if (request.type == MapApi::Coverage) {
        // Coverage needs a definite place, so a device that is not locked must have its four
        // readings.
        const std::optional<Place> place = locate(*device, false);
        if (!place)
            return nullptr;
        values = model_->coverage(cellOf(place->point.x, place->point.y), place->power);
    } else {
        return nullptr;
    }
    // One value per grid point in cellOf's order. The caller owns the array, which carries no
    // length; getGridSize gives its dimensions.
    auto map = std::make_unique<float[]>(values.size());
    std::copy(values.begin(), values.end(), map.get());
    return map;
}

void LocationEngine::lockDevice(uint64_t deviceId, double x, double y, int templateId)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    TrackedDevice* device = find(deviceId);
    // A device never heard can be locked too; templateId is used only when the device is made
    // here.
    if (!device) {
        auto made = std::make_unique<TrackedDevice>(deviceId, templateId);
        device = made.get();
        devices_[deviceId] = std::move(made);
    }
    device->result.reset();
    device->placement = snap(x, y);
}

void LocationEngine::unlockDevice(uint64_t deviceId)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    TrackedDevice* device = find(deviceId);
    if (!device || !device->locked())
        return;
    // The stored readings stay, so the device can be located by search again.
    device->placement = MapPoint();
    device->result.reset();
}

void LocationEngine::addVirtualAP(const VirtualAP& ap)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // lockDevice takes the same lock again, which works only because it is recursive.
    lockDevice(ap.deviceId(), ap.x, ap.y, 0);
    TrackedDevice* device = find(ap.deviceId());
    if (!device)
        return;
    // Makes locate report the given transmit power for this locked device instead of falling back
    // to its maximum.
    device->powerKnown = true;
    device->knownPower = ap.txPower;
}

void LocationEngine::removeDevice(uint64_t deviceId)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Erases by exact id, and the device's stored readings go with it.
    devices_.erase(deviceId);
}

int LocationEngine::removeWaypoint(double x, double y, double)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Readings are matched by cell alone; the third coordinate plays no part.
    const MapPoint at = snap(x, y);
    const int cell = cellOf(at.x, at.y);
    int count = 0;
    for (auto& [id, device] : devices_) {
        const auto it = device->storedReadings.find(cell);
        if (it == device->storedReadings.end())
            continue;
        device->storedReadings.erase(it);
        device->result.reset();
        ++count;
    }
    return count;
}

bool LocationEngine::moveWaypoint(double oldX, double oldY, double oldZ, double newX, double newY, double newZ)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const MapPoint from = snap(oldX, oldY, oldZ);
    const MapPoint to = snap(newX, newY, newZ);
    const int fromCell = cellOf(from.x, from.y), toCell = cellOf(to.x, to.y);
    bool moved = false;
    for (auto& [id, device] : devices_) {
        std::vector<WaypointReading> taken;
        const auto range = device->storedReadings.equal_range(fromCell);
        for (auto it = range.first; it != range.second;) {
            // Only readings at exactly the old height move; others in the same cell stay. snap
            // leaves z unchanged, so the caller's value must match the stored one.
            if (it->second.location.z == from.z) {
                taken.push_back(it->second);
                it = device->storedReadings.erase(it);
            } else {
                ++it;
            }
        }
        if (taken.empty())
            continue;
        // Put back only after the scan: when both points snap to the same cell, a reading
        // reinserted during it could be met again.
        for (WaypointReading r : taken) {
            r.location = to;
            r.cell = toCell;
            device->storedReadings.emplace(toCell, r);
        }
        device->result.reset();
        moved = true;
    }
    return moved;
}
