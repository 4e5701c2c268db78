// Generated test audio for the analysis and note-building tests: harmonic
// tones with a given amplitude and phase per harmonic and an inharmonicity,
// placed in stereo by their two channel levels, with vibrato, glides, pitch
// steps and onsets; mains hum, short low thumps, broadband bursts, seeded
// noise; and quantisation to 16-bit and 8-bit PCM.
//
// Samples are doubles in 16-bit sample units (full scale 32767), the unit in
// which the engine measures amplitudes. Every sinusoid is amplitude x
// sin(phase), its phase advancing from the given start phase. Everything is
// deterministic: noise comes from a seeded generator whose output the C++
// standard fixes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <random>
#include <vector>

namespace testsignal {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Signal {
  double rate = 44100.0;
  std::vector<std::vector<double>> channels;  // one or two, of equal length

  int32_t frames() const { return channels.empty() ? 0 : static_cast<int32_t>(channels[0].size()); }
};

// Silence of the given length.
inline Signal MakeSignal(double rate, double seconds, int32_t channelCount = 1)
{
  Signal signal;
  signal.rate = rate;
  const auto frames = static_cast<size_t>(std::llround(rate * seconds));
  signal.channels.assign(static_cast<size_t>(channelCount), std::vector<double>(frames, 0.0));
  return signal;
}

// One harmonic of a tone: amplitude x sin(phase + ...). Amplitude 0 leaves
// the harmonic out.
struct Partial {
  double amplitude = 0.0;
  double phase = 0.0;
};

// From `time` seconds after the tone's onset the fundamental is
// `fundamental` (before any glide and vibrato).
struct PitchStep {
  double time = 0.0;
  double fundamental = 0.0;
};

struct Tone {
  double fundamental = 440.0;     // Hz at the onset
  std::vector<Partial> harmonics; // harmonic n at index n - 1
  double inharmonicity = 0.0;     // c: harmonic n lies at f n ((n^2 - 1) c + 1)
  double start = 0.0;             // onset, seconds into the signal
  double duration = 1.0;          // seconds
  double attack = 0.005;          // linear rise after the onset, seconds (0: none)
  double release = 0.005;         // linear fall before the end, seconds (0: none)
  double decayDbPerSecond = 0.0;  // exponential decay from the onset
  double vibratoRate = 0.0;       // Hz
  double vibratoDepth = 0.0;      // peak deviation, semitones
  double glideSemitones = 0.0;    // pitch change over the whole duration, linear in semitones
  std::vector<PitchStep> steps;   // sudden changes of the fundamental, in time order
  // Levels of the two channels of a stereo signal; their ratio places the
  // tone between left and right. A mono signal ignores them.
  double leftLevel = 1.0;
  double rightLevel = 1.0;
};

// A tone whose harmonic k has `amplitude` / k and starts at phase
// `phaseStep` x k, rising over 10 ms and falling over `release` seconds.
inline Tone HarmonicTone(double fundamental, int32_t harmonics, double amplitude, double start, double duration,
                         double release, double phaseStep)
{
  Tone tone;
  tone.fundamental = fundamental;
  for (int32_t k = 1; k <= harmonics; ++k) tone.harmonics.push_back({amplitude / k, phaseStep * k});
  tone.start = start;
  tone.duration = duration;
  tone.attack = 0.01;
  tone.release = release;
  return tone;
}

// Harmonics 1, 2, ... with the given amplitudes and phase 0.
inline std::vector<Partial> Harmonics(std::initializer_list<double> amplitudes)
{
  std::vector<Partial> partials;
  for (double a : amplitudes) partials.push_back({a, 0.0});
  return partials;
}

// Where harmonic n of a fundamental lies: n ((n^2 - 1) c + 1).
inline double HarmonicFactor(int32_t n, double inharmonicity)
{
  return n * ((double(n) * n - 1.0) * inharmonicity + 1.0);
}

// The tone's fundamental t seconds after its onset.
inline double FundamentalAt(const Tone& tone, double t)
{
  double base = tone.fundamental;
  for (const PitchStep& step : tone.steps) {
    if (step.time <= t) base = step.fundamental;
  }
  double semitones = tone.glideSemitones * t / tone.duration;
  if (tone.vibratoRate > 0.0) semitones += tone.vibratoDepth * std::sin(kTwoPi * tone.vibratoRate * t);
  return base * std::exp2(semitones / 12.0);
}

// The tone's envelope t seconds after its onset.
inline double EnvelopeAt(const Tone& tone, double t)
{
  double gain = 1.0;
  if (tone.attack > 0.0) gain = std::min(gain, t / tone.attack);
  if (tone.release > 0.0) gain = std::min(gain, (tone.duration - t) / tone.release);
  gain *= std::pow(10.0, -tone.decayDbPerSecond * t / 20.0);
  return std::max(gain, 0.0);
}

// The gain of a tone in one channel.
inline double ChannelLevel(const Signal& signal, const Tone& tone, size_t channel)
{
  if (signal.channels.size() < 2) return 1.0;
  return channel == 0 ? tone.leftLevel : tone.rightLevel;
}

// Adds the tone. Each harmonic's phase follows the instantaneous frequency,
// so pitch motion is continuous; a harmonic above half the rate is silent
// while it is there.
inline void AddTone(Signal& signal, const Tone& tone)
{
  const int64_t first = std::max<int64_t>(0, std::llround(tone.start * signal.rate));
  const int64_t end = std::min<int64_t>(signal.frames(), std::llround((tone.start + tone.duration) * signal.rate));
  std::vector<double> phases;
  for (const Partial& partial : tone.harmonics) phases.push_back(partial.phase);
  for (int64_t i = first; i < end; ++i) {
    const double t = (i - first) / signal.rate;
    const double f = FundamentalAt(tone, t);
    const double envelope = EnvelopeAt(tone, t);
    double value = 0.0;
    for (size_t h = 0; h < tone.harmonics.size(); ++h) {
      const double frequency = f * HarmonicFactor(static_cast<int32_t>(h + 1), tone.inharmonicity);
      if (frequency < signal.rate / 2.0) value += tone.harmonics[h].amplitude * std::sin(phases[h]);
      phases[h] = std::fmod(phases[h] + kTwoPi * frequency / signal.rate, kTwoPi);
    }
    for (size_t c = 0; c < signal.channels.size(); ++c) {
      signal.channels[c][i] += value * envelope * ChannelLevel(signal, tone, c);
    }
  }
}

// Mains hum over the whole signal: the mains frequency (50 or 60 Hz) and
// its next harmonics, harmonic h at amplitude / h, in every channel.
inline void AddHum(Signal& signal, double mainsFrequency, double amplitude, int32_t harmonics = 3)
{
  for (auto& channel : signal.channels) {
    for (size_t i = 0; i < channel.size(); ++i) {
      const double t = i / signal.rate;
      for (int32_t h = 1; h <= harmonics; ++h) channel[i] += amplitude / h * std::sin(kTwoPi * h * mainsFrequency * t);
    }
  }
}

// A short low thump at `time`: a sine falling from twice `frequency` to
// `frequency`, rising in 2 ms and decaying to silence over `duration`.
inline void AddThump(Signal& signal, double time, double amplitude, double frequency = 60.0, double duration = 0.08)
{
  const int64_t first = std::llround(time * signal.rate);
  const int64_t count = std::llround(duration * signal.rate);
  double phase = 0.0;
  for (int64_t k = 0; k < count && first + k < signal.frames(); ++k) {
    const double t = k / signal.rate;
    const double envelope = std::min(1.0, t / 0.002) * std::exp(-5.0 * t / duration) * (1.0 - t / duration);
    const double value = amplitude * envelope * std::sin(phase);
    phase += kTwoPi * frequency * (1.0 + std::exp(-10.0 * t / duration)) / signal.rate;
    if (first + k < 0) continue;
    for (auto& channel : signal.channels) channel[first + k] += value;
  }
}

// A uniform value in -1 .. 1 from the generator; the mapping is ours, so
// the values do not depend on the standard library.
inline double UniformNoise(std::mt19937& generator)
{
  return generator() / 4294967295.0 * 2.0 - 1.0;
}

// A broadband burst at `time`: uniform white noise that starts at full
// amplitude and falls linearly to silence over `duration`; the same in
// every channel.
inline void AddNoiseBurst(Signal& signal, double time, double duration, double amplitude, uint32_t seed)
{
  std::mt19937 generator(seed);
  const int64_t first = std::llround(time * signal.rate);
  const int64_t count = std::llround(duration * signal.rate);
  for (int64_t k = 0; k < count && first + k < signal.frames(); ++k) {
    const double value = amplitude * (1.0 - double(k) / count) * UniformNoise(generator);
    if (first + k < 0) continue;
    for (auto& channel : signal.channels) channel[first + k] += value;
  }
}

// Uniform white noise of peak `amplitude` over the whole signal, each
// channel its own sequence.
inline void AddNoise(Signal& signal, double amplitude, uint32_t seed)
{
  std::mt19937 generator(seed);
  for (auto& channel : signal.channels) {
    for (double& sample : channel) sample += amplitude * UniformNoise(generator);
  }
}

// The signal as interleaved 16-bit PCM, rounded and clipped.
inline std::vector<int16_t> ToPcm16(const Signal& signal)
{
  std::vector<int16_t> pcm;
  pcm.reserve(signal.channels.size() * static_cast<size_t>(signal.frames()));
  for (int32_t i = 0; i < signal.frames(); ++i) {
    for (const auto& channel : signal.channels) {
      pcm.push_back(static_cast<int16_t>(std::lround(std::clamp(channel[i], -32768.0, 32767.0))));
    }
  }
  return pcm;
}

// The signal as interleaved unsigned 8-bit PCM (128 is silence; one step is
// 256 sample units), rounded and clipped.
inline std::vector<uint8_t> ToPcm8(const Signal& signal)
{
  std::vector<uint8_t> pcm;
  pcm.reserve(signal.channels.size() * static_cast<size_t>(signal.frames()));
  for (int32_t i = 0; i < signal.frames(); ++i) {
    for (const auto& channel : signal.channels) {
      pcm.push_back(static_cast<uint8_t>(std::lround(std::clamp(channel[i] / 256.0 + 128.0, 0.0, 255.0))));
    }
  }
  return pcm;
}

// One channel as floats, the form the analysis buffers hold.
inline std::vector<float> ChannelFloats(const Signal& signal, size_t channel)
{
  return {signal.channels[channel].begin(), signal.channels[channel].end()};
}

}  // namespace testsignal
