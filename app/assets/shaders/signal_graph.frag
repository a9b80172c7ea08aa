// The status box's signal graph: the four bands of the recent signal history as
// glowing lines over soft fills, newest frame at the right edge, with beat and
// downbeat marks as vertical glows. One history pixel per logical pixel, so the
// graph scrolls by one pixel per analysis frame.
//
// Inputs: fragPosition() (logical pixels, origin top left) comes from the loader.

uniform float uWidth;
uniform float uHeight;
uniform float uHistoryLength;
uniform sampler2D uSignal; // RGBA = high, mid-high, mid-low, low
uniform sampler2D uTempo;  // R = beat, G = downbeat (stored as 1 of 255)

out vec4 fragColor;

float historyIndex(float x) {
    // The newest pixel sits at the right edge.
    return uHistoryLength - 1.0 - (uWidth - 1.0 - x);
}

vec4 levelsAt(float index) {
    float i0 = floor(index);
    float f = index - i0;
    int last = int(uHistoryLength) - 1;
    int a = clamp(int(i0), 0, last);
    int b = clamp(int(i0) + 1, 0, last);
    vec4 va = texelFetch(uSignal, ivec2(a, 0), 0);
    vec4 vb = texelFetch(uSignal, ivec2(b, 0), 0);
    // Smoothstep between frames keeps the line free of kinks at pixel scale.
    return mix(va, vb, f * f * (3.0 - 2.0 * f));
}

// Distance from p to the curve y = baseline - level * span, with the slope taken
// into account so steep flanks stay as thick as flat parts.
float curveDistance(vec2 p, float level, float levelBefore, float levelAfter, float span, float baseline) {
    float y = baseline - level * span;
    float slope = (levelAfter - levelBefore) * 0.5 * span;
    return abs(p.y - y) / sqrt(1.0 + slope * slope);
}

vec3 bandColor(int band) {
    if (band == 0) return vec3(1.00, 0.42, 0.72); // high: pink
    if (band == 1) return vec3(0.36, 0.86, 0.96); // mid-high: cyan
    if (band == 2) return vec3(0.40, 0.56, 1.00); // mid-low: blue
    return vec3(0.73, 0.53, 0.99);                // low: the accent violet
}

void main() {
    vec2 p = fragPosition();
    float index = historyIndex(p.x);
    if (index < 0.0) {
        fragColor = vec4(0.0);
        return;
    }

    float margin = max(2.0, uHeight * 0.08);
    float baseline = uHeight - margin;
    float span = uHeight - 2.0 * margin;

    vec4 now = levelsAt(index);
    vec4 before = levelsAt(index - 1.0);
    vec4 after = levelsAt(index + 1.0);

    vec3 color = vec3(0.0);
    float alpha = 0.0;

    // Beat marks: soft vertical glows around frames with a beat (red) or a
    // downbeat (green); downbeats are brighter and span the whole height.
    float beatGlow = 0.0;
    float downGlow = 0.0;
    int centre = int(floor(index + 0.5));
    for (int k = -4; k <= 4; ++k) {
        int i = centre + k;
        if (i < 0 || i >= int(uHistoryLength)) continue;
        vec4 t = texelFetch(uTempo, ivec2(i, 0), 0);
        float d = abs(float(i) - index);
        float w = exp(-d * d / 3.0);
        if (t.r > 0.5 / 255.0) beatGlow = max(beatGlow, w);
        if (t.g > 0.5 / 255.0) downGlow = max(downGlow, w);
    }
    // Beats glow up from the baseline; downbeats add a faint full-height column.
    float fromBottom = clamp((uHeight - p.y) / max(uHeight, 1.0), 0.0, 1.0);
    vec3 beatColor = vec3(1.0, 0.80, 0.45);
    float beatA = beatGlow * 0.50 * (1.0 - smoothstep(0.0, 0.45, fromBottom));
    float downA = downGlow * 0.16;
    color += beatColor * beatA + vec3(1.0, 0.93, 0.80) * downA;
    alpha = max(alpha, max(beatA, downA));

    // Bands from back to front: high, mid-high, mid-low, low.
    for (int band = 0; band < 4; ++band) {
        float level = clamp(now[band], 0.0, 1.0);
        float d = curveDistance(p, level, clamp(before[band], 0.0, 1.0), clamp(after[band], 0.0, 1.0), span, baseline);
        vec3 c = bandColor(band);
        float y = baseline - level * span;

        // Fill below the line, fading towards the baseline.
        float below = step(y, p.y) * step(p.y, baseline);
        float depth = clamp((p.y - y) / max(span, 1.0), 0.0, 1.0);
        float fillA = below * (1.0 - depth) * (band == 3 ? 0.30 : 0.07);

        bool lead = band == 3;
        float core = 1.0 - smoothstep(lead ? 0.7 : 0.35, lead ? 1.5 : 1.0, d);
        float glow = exp(-d * d / (lead ? 16.0 : 6.0)) * (lead ? 0.45 : 0.22);
        float lineA = clamp(core + glow, 0.0, 1.0) * (lead ? 1.0 : 0.62);
        float a = clamp(fillA + lineA, 0.0, 1.0);
        vec3 premultiplied = c * a;
        // "Over" in premultiplied form.
        color = premultiplied + color * (1.0 - a);
        alpha = a + alpha * (1.0 - a);
    }

    // The newest frames fade in from the right edge instead of ending hard.
    float edge = smoothstep(0.0, 6.0, uWidth - p.x);
    float tail = smoothstep(0.0, 24.0, p.x);
    float fade = mix(0.4, 1.0, edge) * tail;
    fragColor = vec4(color * fade, alpha * fade);
}
