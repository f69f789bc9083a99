// A library in place of libdruv.so whose Start never returns and ignores the stop request: the
// host's own rule for such a start-up (end 5 s after the signal, with 128 + its number) has no
// other way to be shown, since the library's start-up waits all end on the stop request.
#include <chrono>
#include <cstdio>
#include <thread>

class __attribute__((visibility("default"))) CDruvInterface {
public:
    static CDruvInterface* GetInstance();
    static void DestroyInstance();
    bool Init();
    bool Start();
    bool Run();
    bool Stop();
    bool Cleanup();
};

CDruvInterface* CDruvInterface::GetInstance() {
    static CDruvInterface s_oDruv;
    return &s_oDruv;
}
void CDruvInterface::DestroyInstance() {}
bool CDruvInterface::Init() { return true; }
bool CDruvInterface::Start() {
    // Tells the test that Start runs, so that its signal comes after the host's check for a stop
    // requested during Init.
    std::printf("test library: Start entered\n");
    std::fflush(stdout);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}
bool CDruvInterface::Run() { return true; }
bool CDruvInterface::Stop() { return true; }
bool CDruvInterface::Cleanup() { return true; }
