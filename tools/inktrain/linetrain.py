#!/usr/bin/python3
"""Trains the line reader's network (core/src/inkmodels/line_net.h) on lines that build/bin/inklines
writes, and writes it as a "quirn-linenet 1" file.

    python3 tools/inktrain/linetrain.py --out /tmp/line.net [--steps N] [--seed N] [--threads N]
        [--hands a,b,...] [--check-hands a,b,...] [--resume FILE] [--init FILE]

Every line comes from inklines with this run's seed, in order, and the network starts from the
seed, so the same options on the same number of threads make the same file. Needs python3-torch
(scripts/setup installs it); only the trainer does: the application runs the network with our own
code.
"""
import argparse
import itertools
import json
import math
import os
import struct
import subprocess
import sys
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

HEIGHT = 32


class LineStream:
    """The samples inklines writes, one after another."""

    def __init__(self, inklines, seed, count, hands=None, start=0, threads=2, extra=()):
        cmd = [inklines, "--seed", str(seed), "--count", str(count), "--start", str(start), "--threads", str(threads)]
        if hands:
            cmd += ["--hands", hands]
        cmd += list(extra)
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, bufsize=1 << 20)
        self.out = self.proc.stdout
        if self.out.readline() != b"quirn-lines 1\n":
            raise SystemExit("inklines wrote no lines")
        head = json.loads(self.out.readline())
        self.classes = head["classes"]
        # The picture's channels: a stream older than its row channel had five.
        self.channels = head.get("channels", 5)
        if head.get("height", HEIGHT) != HEIGHT:
            raise SystemExit("inklines draws lines of another height")

    def __iter__(self):
        return self

    def __next__(self):
        head = self.out.read(3)
        if len(head) < 3:
            self.proc.wait()
            raise StopIteration
        width, count = struct.unpack("<HB", head)
        labels = list(self.out.read(count))
        pixels = np.frombuffer(self.out.read(self.channels * HEIGHT * width), dtype=np.uint8)
        return pixels.reshape(self.channels, HEIGHT, width), labels

    def close(self):
        self.proc.kill()
        self.proc.wait()


class LineNet(nn.Module):
    # (out channels, pool rows, pool columns) of each 3x3 convolution.
    CONVS = [(16, 2, 2), (32, 2, 2), (48, 1, 1), (64, 2, 1), (80, 2, 1)]

    def __init__(self, classes, channels, proj=128, hidden=96):
        super().__init__()
        self.channels = channels
        self.convs = nn.ModuleList()
        self.norms = nn.ModuleList()
        rows = HEIGHT
        for out, ph, pw in self.CONVS:
            self.convs.append(nn.Conv2d(channels, out, 3, padding=1))
            self.norms.append(nn.BatchNorm2d(out))
            channels, rows = out, rows // ph
        self.features = channels * rows
        self.proj = nn.Linear(self.features, proj)
        self.lstm = nn.LSTM(proj, hidden, batch_first=True, bidirectional=True)
        self.out = nn.Linear(2 * hidden, classes)
        self.drop = nn.Dropout(0.2)
        self.stride = math.prod(pw for _, _, pw in self.CONVS)

    def forward(self, x, frames):
        for conv, norm, (_, ph, pw) in zip(self.convs, self.norms, self.CONVS):
            x = F.relu(norm(conv(x)))
            if ph > 1 or pw > 1:
                x = F.max_pool2d(x, (ph, pw))
        b, c, h, w = x.shape
        x = x.permute(0, 3, 1, 2).reshape(b, w, c * h)
        x = self.drop(F.relu(self.proj(x)))
        packed = nn.utils.rnn.pack_padded_sequence(x, frames, batch_first=True, enforce_sorted=False)
        y, _ = self.lstm(packed)
        y, _ = nn.utils.rnn.pad_packed_sequence(y, batch_first=True, total_length=w)
        return self.out(self.drop(y))

    def export(self, classes, decode):
        """The "quirn-linenet 1" bytes: batch norms folded into their convolutions."""
        layers, weights = [], []
        channels = self.channels
        for conv, norm, (out, ph, pw) in zip(self.convs, self.norms, self.CONVS):
            scale = norm.weight / torch.sqrt(norm.running_var + norm.eps)
            weights.append((conv.weight * scale[:, None, None, None]).detach())
            weights.append(((conv.bias - norm.running_mean) * scale + norm.bias).detach())
            layers.append({"type": "conv", "in": channels, "out": out, "pool": [ph, pw]})
            channels = out
        layers.append({"type": "columns"})
        layers.append({"type": "linear", "in": self.features, "out": self.proj.out_features, "relu": True})
        weights += [self.proj.weight.detach(), self.proj.bias.detach()]
        l = self.lstm
        layers.append({"type": "lstm", "in": l.input_size, "hidden": l.hidden_size})
        for sfx in ("", "_reverse"):
            weights.append(getattr(l, "weight_ih_l0" + sfx).detach())
            weights.append(getattr(l, "weight_hh_l0" + sfx).detach())
            weights.append((getattr(l, "bias_ih_l0" + sfx) + getattr(l, "bias_hh_l0" + sfx)).detach())
        layers.append({"type": "linear", "in": self.out.in_features, "out": self.out.out_features})
        weights += [self.out.weight.detach(), self.out.bias.detach()]
        head = {"classes": classes, "height": HEIGHT, "channels": self.channels, "layers": layers, "decode": decode}
        blob = b"".join(w.contiguous().float().numpy().astype("<f4").tobytes() for w in weights)
        return b"quirn-linenet 1\n" + json.dumps(head, separators=(",", ":")).encode() + b"\n" + blob


def load_linenet(net, path, classes):
    """Sets `net` to the network of a "quirn-linenet 1" file of the same shape. The file has its
    batch norms folded into the convolutions; each norm is set to undo itself in evaluation (its
    running mean and variance are its shift and scale), so the net computes what the file does.
    A file made for fewer of the picture's channels (before the last ones were added) gives its
    first convolution nothing from the new ones: their weights start at zero."""
    with open(path, "rb") as f:
        if f.readline() != b"quirn-linenet 1\n":
            raise SystemExit(f"{path} is no quirn-linenet 1 file")
        head = json.loads(f.readline())
        blob = np.frombuffer(f.read(), dtype="<f4")
    if head["classes"] != classes:
        raise SystemExit(f"{path} reads other classes than inklines trains")
    file_channels = head.get("channels", 5)
    if head.get("height") != HEIGHT or not 1 <= file_channels <= net.channels:
        raise SystemExit(f"{path} was made for another picture of the line")
    at = 0

    def take(t):
        nonlocal at
        n = t.numel()
        if at + n > blob.size:
            raise SystemExit(f"{path} is shorter than the network")
        with torch.no_grad():
            t.copy_(torch.from_numpy(blob[at:at + n].copy()).view_as(t))
        at += n

    with torch.no_grad():
        for i, (conv, norm) in enumerate(zip(net.convs, net.norms)):
            if i == 0 and file_channels < net.channels:
                conv.weight.zero_()
                take(conv.weight[:, :file_channels])
            else:
                take(conv.weight)
            take(conv.bias)
            norm.weight.fill_(1.0)
            norm.bias.zero_()
            norm.running_mean.zero_()
            norm.running_var.fill_(1.0 - norm.eps)
        take(net.proj.weight)
        take(net.proj.bias)
        l = net.lstm
        for sfx in ("", "_reverse"):
            take(getattr(l, "weight_ih_l0" + sfx))
            take(getattr(l, "weight_hh_l0" + sfx))
            take(getattr(l, "bias_ih_l0" + sfx))
            getattr(l, "bias_hh_l0" + sfx).zero_()
        take(net.out.weight)
        take(net.out.bias)
    if at != blob.size:
        raise SystemExit(f"{path} is longer than the network")


def calibrate_norms(net, samples, stride):
    """Gives each batch norm the mean and spread of what comes into it on `samples`, as shift and
    scale too: a batch in training then normalises to about what evaluation computes, so training
    goes on from the loaded network instead of from a jolt."""
    sums = [None] * len(net.norms)
    hooks = []
    for i, norm in enumerate(net.norms):
        def hook(_m, inputs, _out, i=i):
            x = inputs[0].double()
            s = (x.sum((0, 2, 3)), (x * x).sum((0, 2, 3)), x.numel() // x.shape[1])
            sums[i] = s if sums[i] is None else tuple(a + b for a, b in zip(sums[i], s))
        hooks.append(norm.register_forward_hook(hook))
    net.eval()
    with torch.no_grad():
        for k in range(0, len(samples), 32):
            x, frames, _, _ = tensors(samples[k:k + 32], stride)
            net(x, frames)
    for h in hooks:
        h.remove()
    with torch.no_grad():
        for norm, (s1, s2, n) in zip(net.norms, sums):
            mean = s1 / n
            var = (s2 / n - mean * mean).clamp(min=1e-6)
            norm.running_mean.copy_(mean.float())
            norm.running_var.copy_(var.float())
            norm.bias.copy_(mean.float())
            norm.weight.copy_(torch.sqrt(var + norm.eps).float())
    net.train()


def batches(stream, size, rng, bucket=16):
    """Batches of lines of about the same width, in an order drawn from `rng`."""
    while True:
        pool = []
        for _ in range(size * bucket):
            try:
                pool.append(next(stream))
            except StopIteration:
                break
        if not pool:
            return
        pool.sort(key=lambda s: s[0].shape[2])
        groups = [pool[i:i + size] for i in range(0, len(pool), size)]
        for k in rng.permutation(len(groups)):
            yield groups[k]


def tensors(group, stride):
    width = max(s[0].shape[2] for s in group)
    width = max(stride, (width + stride - 1) // stride * stride)
    x = np.zeros((len(group), group[0][0].shape[0], HEIGHT, width), dtype=np.float32)
    frames, targets, lengths = [], [], []
    for i, (pix, labels) in enumerate(group):
        x[i, :, :, :pix.shape[2]] = pix / 255.0
        frames.append(max(1, (pix.shape[2] + stride - 1) // stride))
        targets += labels
        lengths.append(len(labels))
    return (torch.from_numpy(x), torch.tensor(frames), torch.tensor(targets, dtype=torch.long),
            torch.tensor(lengths))


def greedy(logits, frames):
    out = []
    best = logits.argmax(-1)
    for i in range(best.shape[0]):
        seq, prev = [], 0
        for t in range(int(frames[i])):
            k = int(best[i, t])
            if k != prev and k != 0:
                seq.append(k)
            prev = k
        out.append(seq)
    return out


def edit(a, b):
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        diag, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            up = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1]))
            diag = up
    return row[-1]


def check(net, samples, stride):
    net.eval()
    exact = chars = wrong = 0
    with torch.no_grad():
        for i in range(0, len(samples), 64):
            group = samples[i:i + 64]
            x, frames, _, _ = tensors(group, stride)
            read = greedy(net(x, frames), frames)
            for (_, labels), r in zip(group, read):
                exact += r == labels
                chars += len(labels)
                wrong += min(edit(r, labels), len(labels))
    net.train()
    return 100.0 * exact / len(samples), 100.0 * (chars - wrong) / max(chars, 1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--inklines", default="build/bin/inklines")
    ap.add_argument("--steps", type=int, default=30000)
    ap.add_argument("--minutes", type=float, default=None,
                    help="a time budget: the learning rate follows the share of it spent (or of --steps, "
                         "whichever is further on) and training stops when it is spent")
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--gen-threads", type=int, default=2)
    ap.add_argument("--hands", default=None, help="the training hands (inklines' own list when absent)")
    ap.add_argument("--check-hands", default=None, help="hands to report on while training (never trained on)")
    ap.add_argument("--check-count", type=int, default=600)
    ap.add_argument("--check-every", type=int, default=1024)
    ap.add_argument("--resume", default=None, help="a checkpoint to go on from (FILE.pt, written beside --out)")
    ap.add_argument("--init", default=None,
                    help="a quirn-linenet file to start from (the packaged reader) instead of the seed's network")
    ap.add_argument("--log-every", type=int, default=100)
    ap.add_argument("--lm-weight", type=float, default=20.0)
    ap.add_argument("--word-slack", type=float, default=2.4)
    args = ap.parse_args()

    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    torch.use_deterministic_algorithms(True)
    rng = np.random.RandomState(args.seed)

    stream = LineStream(args.inklines, args.seed, args.steps * args.batch + args.batch * 16, args.hands,
                        threads=args.gen_threads)
    classes = stream.classes
    net = LineNet(len(classes), stream.channels)
    first = []
    if args.init and not args.resume:
        load_linenet(net, args.init, classes)
        # The norms measured on the stream's first lines, which are then learnt from as ever.
        first = [line for _, line in zip(range(512), stream)]
        calibrate_norms(net, first, net.stride)
    opt = torch.optim.Adam(net.parameters(), lr=args.lr)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=args.lr, total_steps=args.steps, pct_start=0.05,
                                                div_factor=10, final_div_factor=100)
    ctc = nn.CTCLoss(blank=0, zero_infinity=True)
    step = 0
    checkpoint = args.out + ".pt"
    if args.resume:
        state = torch.load(args.resume)
        net.load_state_dict(state["net"])
        opt.load_state_dict(state["opt"])
        sched.load_state_dict(state["sched"])
        rng.set_state(state["rng"])
        torch.set_rng_state(state["torch_rng"])
        step = state["step"]
        # The lines already learnt from are skipped, so the run goes on as it would have.
        stream.close()
        stream = LineStream(args.inklines, args.seed, (args.steps - step) * args.batch + args.batch * 16, args.hands,
                            start=state["lines"], threads=args.gen_threads)
    lines = step * args.batch if not args.resume else state["lines"]
    checks = []
    if args.check_hands:
        checks = list(LineStream(args.inklines, 99991, args.check_count, args.check_hands, threads=args.gen_threads))
    decode = {"lmWeight": args.lm_weight, "wordSlack": args.word_slack, "beam": 12}
    started, seen, total = time.time(), 0, 0.0
    budget_start = time.time()

    def progress():
        done = step / args.steps
        if args.minutes:
            done = max(done, (time.time() - budget_start) / (60 * args.minutes))
        return min(done, 1.0)

    def budget_rate(p):
        # The one-cycle shape on the share spent: up from a tenth over the first 5%, then down a
        # cosine to a thousandth.
        if p < 0.05:
            return args.lr * (0.1 + 0.9 * p / 0.05)
        t = (p - 0.05) / 0.95
        return args.lr * (0.001 + 0.999 * 0.5 * (1 + math.cos(math.pi * t)))

    for group in batches(itertools.chain(first, stream), args.batch, rng):
        if args.minutes:
            for g in opt.param_groups:
                g["lr"] = budget_rate(progress())
        x, frames, targets, lengths = tensors(group, net.stride)
        logp = F.log_softmax(net(x, frames), -1).transpose(0, 1)
        loss = ctc(logp, targets, frames, lengths)
        opt.zero_grad()
        loss.backward()
        nn.utils.clip_grad_norm_(net.parameters(), 5.0)
        opt.step()
        if not args.minutes:
            sched.step()
        step += 1
        lines += len(group)
        seen += 1
        total += float(loss)
        if step % args.log_every == 0:
            print(f"step {step} loss {total / seen:.3f} lr {opt.param_groups[0]['lr']:.5f} "
                  f"{(time.time() - started) / seen:.2f}s/step", flush=True)
            started, seen, total = time.time(), 0, 0.0
        finished = step >= args.steps or (args.minutes and progress() >= 1.0)
        if step % args.check_every == 0 or finished:
            if checks:
                exact, right = check(net, checks, net.stride)
                print(f"check step {step}: lines exact {exact:.1f}% characters {right:.1f}%", flush=True)
            net.eval()
            with open(args.out, "wb") as f:
                f.write(net.export(classes, decode))
            net.train()
            torch.save({"net": net.state_dict(), "opt": opt.state_dict(), "sched": sched.state_dict(),
                        "rng": rng.get_state(), "torch_rng": torch.get_rng_state(), "step": step, "lines": lines},
                       checkpoint)
        if finished:
            break
    stream.close()
    net.eval()
    with open(args.out, "wb") as f:
        f.write(net.export(classes, decode))
    print(f"wrote {args.out} ({os.path.getsize(args.out)} bytes) after {step} steps", flush=True)


if __name__ == "__main__":
    main()
