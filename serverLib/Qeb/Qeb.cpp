/*
 * Looks up one template in a by-value copy of the map, which lives until the search ends.
 */
#include "serverLib/Qeb/Qeb.h"

std::shared_ptr<Classifier> Qeb::getClassifier(uint32_t templateId)
{
    const ClassifierMap map = getClassifierMap();
    const auto it = map.find(templateId);
    return it == map.end() ? std::shared_ptr<Classifier>() : it->second;
}
