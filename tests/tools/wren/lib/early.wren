var Early = "set before the return"
if (Early != null) return
Early = "never"
