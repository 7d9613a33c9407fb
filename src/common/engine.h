#pragma once

namespace zentrova {

// One encoding engine as a worker drives it: prepare answers the prepare message, run
// the run message (its result is the completion notice's success flag; a run that ends
// because of an abort request still succeeds), stop the stop message.
// Engines hold their state as members and live as long as the program.
class Engine {
public:
    virtual ~Engine() = default;
    virtual bool prepare() = 0;
    virtual bool run() = 0;
    virtual void stop() = 0;
};

}  // namespace zentrova
