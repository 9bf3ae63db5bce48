#pragma once

#include "serverLib/Qeb/classifiers/Classifier.h"

// The analysis library's record of one classifier template (the template bytes stay in the archive).
class OrvexClassifier : public Classifier {
public:
    OrvexClassifier();
    ~OrvexClassifier() override = default;
};
