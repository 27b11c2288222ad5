#include "host/sdl/audio.h"

#include <algorithm>
#include <cmath>

namespace kvr::host {

namespace {

// The running integral of the square wave (+1 in the first half of a cycle,
// -1 in the second) over one cycle, at cycle position q in 0..1.
double square_integral(double q) { return q < 0.5 ? q : 1.0 - q; }

}  // namespace

SquareWave::SquareWave(int sample_rate) : rate_(sample_rate > 0 ? sample_rate : 48000) {}

double SquareWave::frequency(uint16_t divisor) {
    return CLOCK_HZ / (divisor == 0 ? 65536.0 : static_cast<double>(divisor));
}

void SquareWave::set(bool on, uint16_t divisor) {
    double f = frequency(divisor);
    bool audible = f <= MAX_AUDIBLE_HZ && f < rate_ / 2.0;
    on_ = on && audible;
    if (audible) step_ = f / rate_;
    // An inaudible pitch keeps the last audible step while the wave fades.
}

void SquareWave::set_volume(int volume) { level_ = AMPLITUDE * std::clamp(volume, 0, 100) / 100.0; }

void SquareWave::generate(int16_t* out, int count) {
    const double ramp = 1.0 / (RAMP_SECONDS * rate_);
    const double target = on_ ? 1.0 : 0.0;
    for (int i = 0; i < count; ++i) {
        if (gain_ < target)
            gain_ = std::min(target, gain_ + ramp);
        else if (gain_ > target)
            gain_ = std::max(target, gain_ - ramp);
        if (gain_ == 0.0) {
            out[i] = 0;
            continue;
        }
        // Each sample is the mean of the wave over the sample's interval,
        // which softens the edges and most of the aliasing.
        double next = phase_ + step_;
        double whole = std::floor(next);
        double q1 = next - whole;
        double mean = (square_integral(q1) - square_integral(phase_)) / step_;
        phase_ = q1;
        out[i] = static_cast<int16_t>(std::lround(mean * gain_ * level_));
    }
}

bool BeeperSound::open() {
    if (unavailable_) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        unavailable_ = true;
        return false;
    }
    subsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;  // about 10 ms, so that the engine note follows the frames
    want.callback = &BeeperSound::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        close();
        unavailable_ = true;
        return false;
    }
    rate_ = have.freq;
    wave_ = std::make_unique<SquareWave>(rate_);
    wave_->set(on_.load(), divisor_.load());
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void BeeperSound::close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);  // waits for the audio thread to stop
        device_ = 0;
    }
    wave_.reset();
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
}

void BeeperSound::set(bool on, uint16_t divisor, uint64_t now_ns) {
    divisor_.store(divisor);
    const bool was_on = on_.exchange(on);
    if (was_on && !on) silent_since_ = now_ns;
    if (on && device_ == 0) open();
}

void BeeperSound::update(uint64_t now_ns) {
    if (device_ != 0 && !on_.load() && now_ns >= silent_since_ + LINGER_NS) close();
}

uint64_t BeeperSound::next_update_ns() const {
    return device_ != 0 && !on_.load() ? silent_since_ + LINGER_NS : UINT64_MAX;
}

void BeeperSound::callback(void* userdata, Uint8* stream, int bytes) {
    auto* self = static_cast<BeeperSound*>(userdata);
    self->wave_->set(self->on_.load(), self->divisor_.load());
    self->wave_->set_volume(self->volume_.load());
    self->wave_->generate(reinterpret_cast<int16_t*>(stream), bytes / 2);
}

}  // namespace kvr::host
