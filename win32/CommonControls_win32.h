// The common controls' window classes, registered once for the whole class layer.
#pragma once

// Registers every common-controls class the layer uses (the standard ones in their version 6
// form where the manifest asks for it, the progress bar, the tooltip). The first call does it;
// later ones return at once. A failure shows as the control's CreateWindowEx failing.
void InitCommonControlClasses() noexcept;
