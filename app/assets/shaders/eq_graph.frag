// The band graph behind the curve and filter editors: one band of one history
// as a filled area with a vertical gradient and a bright top edge. The newest
// frame is at the right; the whole width shows the most recent frames at one
// history pixel per logical pixel (wider areas show more history).
// The editors draw this picture on the CPU (BandGraphRaster in
// widgets/filter_background.cpp): a change here goes there too.

uniform float uWidth;
uniform float uHeight;
uniform float uHistoryLength;
uniform float uBand; // 0 high, 1 mid-high, 2 mid-low, 3 low

uniform sampler2D uHistory;

out vec4 fragColor;

float bandLevel(float index) {
    int last = int(uHistoryLength) - 1;
    float i0 = floor(index);
    float f = index - i0;
    int band = int(clamp(uBand, 0.0, 3.0) + 0.5);
    float a = texelFetch(uHistory, ivec2(clamp(int(i0), 0, last), 0), 0)[band];
    float b = texelFetch(uHistory, ivec2(clamp(int(i0) + 1, 0, last), 0), 0)[band];
    return mix(a, b, f * f * (3.0 - 2.0 * f));
}

void main() {
    vec2 p = fragPosition();
    float index = uHistoryLength - 1.0 - (uWidth - 1.0 - p.x);
    if (index < 0.0) {
        fragColor = vec4(0.0);
        return;
    }

    // A light average over neighbouring frames keeps the area calm.
    float level = 0.0;
    float weight = 0.0;
    for (int k = -2; k <= 2; ++k) {
        float w = 3.0 - abs(float(k));
        level += bandLevel(index + float(k)) * w;
        weight += w;
    }
    level = clamp(level / weight, 0.0, 1.0);

    float top = uHeight * (1.0 - level);
    float height01 = 1.0 - p.y / max(uHeight, 1.0);

    vec3 low = vec3(0.16, 0.08, 0.34);
    vec3 high = vec3(0.73, 0.53, 0.99);
    vec3 color = mix(low, high, clamp(height01 * 1.2, 0.0, 1.0));

    float inside = smoothstep(top - 0.75, top + 0.75, p.y);
    float fillA = inside * mix(0.22, 0.70, clamp(height01 / max(level, 0.05), 0.0, 1.0));

    float d = abs(p.y - top);
    float edgeA = (1.0 - smoothstep(0.5, 1.5, d)) * 0.8 + exp(-d * d / 10.0) * 0.25;
    edgeA *= step(0.002, level);

    float a = clamp(fillA + edgeA, 0.0, 1.0);
    vec3 c = mix(color, vec3(0.92, 0.86, 1.0), clamp(edgeA, 0.0, 1.0));
    fragColor = vec4(c * a, a);
}
