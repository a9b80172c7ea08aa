// The JavaScript side of the runtime, run before the effect's own code: the built-in
// colour functions and the frame step. The step builds a fresh frame from the inputs the
// engine wrote into `input` (a Float64Array over engine memory), calls the effect's
// render (looked up at each call, so `function render`, `let render = ...` and later
// reassignments all work) and leaves the colours in `state.lights`, the Float64Array over
// engine memory that the engine reads: either the effect filled frame.lights itself, or
// its returned array of [r, g, b] is copied in. Builtins are taken before the effect's
// code runs, so an effect that replaces them only changes what it sees itself.
#pragma once

namespace gl::render::js {

// Layout of `input`, in doubles.
inline constexpr int kInputTime = 0, kInputDelta = 1, kInputBands = 2, kInputAverages = 6, kInputBeat = 26,
                     kInputDownbeat = 27, kInputSize = 28;

inline constexpr const char *kPreludeName = "glimmerloom:frame";

inline constexpr const char *kPrelude = R"JS((function (input, state, global) {
  'use strict';
  const isArray = Array.isArray, floor = Math.floor, abs = Math.abs, isFinite = Number.isFinite;
  const TypeErr = TypeError, defineProperty = Object.defineProperty;

  const clamp01 = (v) => (isFinite(v) ? (v < 0 ? 0 : v > 1 ? 1 : v) : 0);
  function channelOf(c, i) {
    if (c === null || (typeof c !== 'object' && typeof c !== 'function')) return 0;
    const v = +c[i];
    return isFinite(v) ? v : 0;
  }
  const builtins = {
    rgb(r, g, b) { return [+r, +g, +b]; },
    hsv(h, s, v) {
      h = +h;
      const turns = isFinite(h) ? h - floor(h) : 0;
      const deg = (turns * 360) % 360, sat = clamp01(+s), val = clamp01(+v);
      const c = val * sat, x = c * (1 - abs(((deg / 60) % 2) - 1)), m = val - c;
      let r = 0, g = 0, b = 0;
      switch (floor(deg / 60) % 6) {
        case 0: r = c; g = x; break;
        case 1: r = x; g = c; break;
        case 2: g = c; b = x; break;
        case 3: g = x; b = c; break;
        case 4: r = x; b = c; break;
        default: r = c; b = x; break;
      }
      return [(r + m) * 255, (g + m) * 255, (b + m) * 255];
    },
    mix(a, b, t) {
      t = clamp01(+t);
      const out = [0, 0, 0];
      for (let i = 0; i < 3; i++) {
        const x = channelOf(a, i), y = channelOf(b, i);
        out[i] = x + (y - x) * t;
      }
      return out;
    },
    clamp(x, lo, hi) {
      x = +x; lo = +lo; hi = +hi;
      const m = x < hi ? x : hi;
      return lo < m ? m : lo;
    },
  };
  for (const name of ['rgb', 'hsv', 'mix', 'clamp'])
    defineProperty(global, name, { value: builtins[name], writable: true, configurable: true, enumerable: false });

  const copy = (v) => {
    if (!isArray(v)) return v;
    const out = new Array(v.length);
    for (let i = 0; i < v.length; i++) out[i] = copy(v[i]);
    return out;
  };
  const bandsAt = (o) => ({ high: input[o], midHigh: input[o + 1], midLow: input[o + 2], low: input[o + 3] });

  return {
    hasRender() { return typeof render === 'function'; },
    step() {
      const lights = state.lights;
      lights.fill(0);
      const params = {}, colors = {};
      for (const key of state.paramNames) params[key] = copy(state.params[key]);
      for (const key of state.colorNames) colors[key] = copy(state.colors[key]);
      const averages = [];
      for (let k = 0; k < 5; k++) averages.push(bandsAt(6 + 4 * k));
      const frame = {
        count: lights.length / 3, time: input[0], delta: input[1], bands: bandsAt(2), averages,
        beat: input[26] !== 0, downbeat: input[27] !== 0, params, colors, lights,
      };
      if (typeof render !== 'function') throw new TypeErr('render is not a function');
      const out = render(frame);
      if (out === undefined || out === lights) return;
      if (!isArray(out)) throw new TypeErr('render(frame) must return an array of colours or fill frame.lights');
      const n = out.length < frame.count ? out.length : frame.count;
      for (let i = 0; i < n; i++) {
        const c = out[i];
        if (c === null || typeof c !== 'object') continue;
        const r = c[0], g = c[1], b = c[2];
        lights[3 * i] = typeof r === 'number' ? r : 0;
        lights[3 * i + 1] = typeof g === 'number' ? g : 0;
        lights[3 * i + 2] = typeof b === 'number' ? b : 0;
      }
    },
  };
}))JS";

} // namespace gl::render::js
