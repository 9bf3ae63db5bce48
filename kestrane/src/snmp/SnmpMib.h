#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BSnmpBuffer;
class SnmpConsole;

// The console's MIB under the enterprise subtree E = 1.3.6.1.4.1.N: the registry of buffer
// types the agent searches in order (channel table E.1.3.1, interferer table E.1.4.1, scalar
// group E.1.2), and the trap objects under E.1.1.
class SnmpMib {
public:
    struct BufferType {
        std::string prefix;                                             // OID prefix text
        std::function<std::unique_ptr<BSnmpBuffer>(SnmpConsole&)> make; // makes a buffer of the type
    };

    explicit SnmpMib(uint32_t enterpriseNumber);

    // "1.3.6.1.4.1.N".
    const std::string& Enterprise() const { return enterprise_; }
    // The enterprise subtree followed by the suffix, such as ".1.1.0.1".
    std::string Oid(const std::string& suffix) const { return enterprise_ + suffix; }
    const std::vector<BufferType>& Registry() const { return registry_; }

private:
    std::string enterprise_;
    std::vector<BufferType> registry_;
};
