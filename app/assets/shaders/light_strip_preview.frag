// The live preview strip: one soft round LED per light on a dark rail, each with
// a bright core, a coloured body and a glow that bleeds into its neighbours.
// The frame image is n pixels wide; only its middle row carries the colours. Several
// strips of one size may be drawn in one pass, uBands of them stacked top to bottom:
// strip k reads the middle row of the k-th uImageHeight rows. With uOnBlack set the
// strip comes out opaque, as it shows over black.

uniform float uWidth;
uniform float uHeight;
uniform float uLightCount;
uniform float uImageHeight;
uniform float uBands;
uniform float uOnBlack;

uniform sampler2D uLights;

out vec4 fragColor;

vec3 lightColor(int i, int row) {
    return texelFetch(uLights, ivec2(i, row), 0).rgb;
}

void main() {
    vec2 p = fragPosition();
    int count = int(min(uLightCount, float(textureSize(uLights, 0).x)));
    if (count < 1 || uWidth < 1.0 || uHeight < 1.0) {
        fragColor = vec4(0.0, 0.0, 0.0, uOnBlack > 0.5 ? 1.0 : 0.0);
        return;
    }
    float band = clamp(floor(p.y / uHeight), 0.0, max(uBands, 1.0) - 1.0);
    p.y -= band * uHeight;
    int rows = max(int(uImageHeight), 1);
    int row = clamp(int(band) * rows + rows / 2, 0, textureSize(uLights, 0).y - 1);

    float cell = uWidth / float(count);
    float radius = min(cell, uHeight) * 0.34;
    float cy = uHeight * 0.5;

    // The rail behind the LEDs: a dark rounded bar.
    float railHalf = uHeight * 0.42;
    float rx = clamp(p.x, railHalf, uWidth - railHalf);
    float railD = length(vec2(p.x - rx, p.y - cy)) - railHalf;
    float railA = (1.0 - smoothstep(-0.75, 0.75, railD)) * 0.92;
    vec3 color = vec3(0.075, 0.075, 0.085) * railA;
    float alpha = railA;

    int nearest = int(clamp(floor(p.x / cell), 0.0, float(count - 1)));
    vec3 glow = vec3(0.0);
    for (int k = -2; k <= 2; ++k) {
        int i = nearest + k;
        if (i < 0 || i >= count) continue;
        vec3 c = lightColor(i, row);
        vec2 centre = vec2((float(i) + 0.5) * cell, cy);
        float d = length(p - centre);
        // Glow falls off over about two radii.
        glow += c * exp(-(d * d) / (radius * radius * 2.6)) * 0.55;
        if (k == 0 || abs(d) < radius + 1.0) {
            float body = 1.0 - smoothstep(radius - 0.8, radius + 0.8, d);
            float hot = exp(-(d * d) / (radius * radius * 0.18));
            // An unlit LED still shows as a dim lens.
            vec3 lens = mix(vec3(0.16, 0.16, 0.18), c, clamp(max(c.r, max(c.g, c.b)) * 1.5, 0.0, 1.0));
            vec3 led = lens * 0.85 + mix(c, vec3(1.0), 0.55) * hot * max(c.r, max(c.g, c.b));
            color = mix(color, led, body);
            alpha = max(alpha, body);
        }
    }
    color += glow;
    alpha = clamp(max(alpha, max(glow.r, max(glow.g, glow.b))), 0.0, 1.0);
    fragColor = vec4(min(color, vec3(alpha)), alpha);
    if (uOnBlack > 0.5) fragColor.a = 1.0; // premultiplied over black: the colour stays
}
