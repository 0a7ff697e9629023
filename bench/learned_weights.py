#!/usr/bin/env python3
"""Helpers of bench/learned_weights.sh (Python 3 standard library only).

  split SOURCE OUT_DIR SHARE SEED   stratified random split of a corpus file into
                                    OUT_DIR/train.txt (SHARE of every class) and OUT_DIR/test.txt
  nb TRAIN TEST V                   multinomial naive Bayes (add-0.1 smoothing, class prior)
                                    trained on TRAIN, scored on TEST: "accuracy A" and "macro_f1 F"
"""
import math
import random
import sys


def read_corpus(path):
    numbers = open(path).read().split()
    count, at, docs = int(numbers[0]), 1, []
    for _ in range(count):
        label, length = int(numbers[at]), int(numbers[at + 1])
        docs.append((label, [int(w) for w in numbers[at + 2:at + 2 + length]]))
        at += 2 + length
    return docs


def write_corpus(path, docs):
    with open(path, "w") as out:
        out.write("%d\n" % len(docs))
        for label, words in docs:
            out.write(" ".join(str(n) for n in [label, len(words)] + words) + "\n")


def split(source, out_dir, share, seed):
    docs = read_corpus(source)
    rng = random.Random(int(seed))
    by_class = {}
    for index, (label, _) in enumerate(docs):
        by_class.setdefault(label, []).append(index)
    train, test = [], []
    for label in sorted(by_class):
        members = by_class[label]
        rng.shuffle(members)
        cut = int(round(len(members) * float(share)))
        train += members[:cut]
        test += members[cut:]
    rng.shuffle(train)
    rng.shuffle(test)
    write_corpus(out_dir + "/train.txt", [docs[i] for i in train])
    write_corpus(out_dir + "/test.txt", [docs[i] for i in test])


def macro_f1(labels, predicted, L):
    total = 0.0
    for c in range(L):
        hits = sum(1 for y, p in zip(labels, predicted) if y == c and p == c)
        as_c = sum(1 for p in predicted if p == c)
        support = sum(1 for y in labels if y == c)
        precision = hits / as_c if as_c else 0.0
        recall = hits / support if support else 0.0
        total += 2 * precision * recall / (precision + recall) if precision + recall > 0 else 0.0
    return total / L


def naive_bayes(train_path, test_path, v):
    v = int(v)
    train, test = read_corpus(train_path), read_corpus(test_path)
    L = max(label for label, _ in train + test) + 1
    word_counts = [[0] * v for _ in range(L)]
    totals, docs_of = [0] * L, [0] * L
    for label, words in train:
        docs_of[label] += 1
        totals[label] += len(words)
        for w in words:
            word_counts[label][w] += 1
    log_prior = [math.log(docs_of[c] / len(train)) if docs_of[c] else -math.inf for c in range(L)]
    log_word = [[math.log((word_counts[c][w] + 0.1) / (totals[c] + 0.1 * v)) for w in range(v)] for c in range(L)]
    predicted = []
    for _, words in test:
        scores = [log_prior[c] + sum(log_word[c][w] for w in words) for c in range(L)]
        predicted.append(max(range(L), key=lambda c: (scores[c], -c)))
    labels = [label for label, _ in test]
    accuracy = sum(1 for y, p in zip(labels, predicted) if y == p) / len(test)
    print("accuracy %.6f" % accuracy)
    print("macro_f1 %.6f" % macro_f1(labels, predicted, L))


if __name__ == "__main__":
    command, arguments = sys.argv[1], sys.argv[2:]
    {"split": split, "nb": naive_bayes}[command](*arguments)
