class Toggle:
    def __init__(self, start_state):
        self.bool = start_state
    def value(self):
        return self.bool
    def activate(self):
        self.bool = not self.bool
        return self

class NthToggle(Toggle):
    def __init__(self, start_state, max_counter):
        Toggle.__init__(self, start_state)
        self.count_max = max_counter
        self.count = 0
    def activate(self):
        self.count += 1
        if self.count >= self.count_max:
            super().activate()
            self.count = 0
        return self

n = 1000000
val = True
toggle = Toggle(val)
for i in range(n):
    val = toggle.activate().value()
    val = toggle.activate().value()
    val = toggle.activate().value()
    val = toggle.activate().value()
    val = toggle.activate().value()
    val = toggle.activate().value()
    val = toggle.activate().value()
    val = toggle.activate().value()
    val = toggle.activate().value()
    val = toggle.activate().value()
print("true" if toggle.value() else "false")

val = True
ntoggle = NthToggle(val, 3)
for i in range(n):
    val = ntoggle.activate().value()
    val = ntoggle.activate().value()
    val = ntoggle.activate().value()
    val = ntoggle.activate().value()
    val = ntoggle.activate().value()
    val = ntoggle.activate().value()
    val = ntoggle.activate().value()
    val = ntoggle.activate().value()
    val = ntoggle.activate().value()
    val = ntoggle.activate().value()
print("true" if ntoggle.value() else "false")
