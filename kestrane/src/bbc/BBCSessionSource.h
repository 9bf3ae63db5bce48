#pragma once

#include <memory>

class Orvex;

// What the catalogue needs of the session: the current analysis instance (null while there is
// none) and whether the sensor session is a slave. The session state machine answers it.
class BBCSessionSource {
public:
    virtual ~BBCSessionSource() = default;
    virtual std::shared_ptr<Orvex> GetOrvex() const = 0;
    virtual bool IsSlave() const = 0;
};
