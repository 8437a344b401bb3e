#pragma once

// What the steps of the job wizards may ask of their wizard.

#include <string>

class IcJobWizard {
public:
    virtual ~IcJobWizard() = default;

    /// Creates the job from every step's input and prepares the summary text. The job is created
    /// once: a call after a success does nothing. Provider failures are raised; nothing is then
    /// marked created.
    virtual void CreateJob() = 0;
    virtual bool IsJobCreated() const = 0;
    /// The summary of the created job; empty before.
    virtual std::string GetSummaryText() const = 0;
};
