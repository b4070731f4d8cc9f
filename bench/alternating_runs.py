"""The benches' rounds: every entry (a Kelvo binary, a peer) run once a round, in
the given order in even rounds and in reverse in odd ones, so that a drift of the
machine weighs on every entry alike; then the medians of what the runs measured."""
import statistics


def alternating_runs(entries, rounds, run, show_round=None, reverse_odd_rounds=True):
    """Calls run(entry, round) for every entry, `rounds` times, and, when given,
    show_round(round, ran) after each round (rounds counted from 1; ran: (entry,
    result) in the order run). Returns {entry: [its result of each round]}."""
    entries = list(entries)
    results = {entry: [] for entry in entries}
    for i in range(rounds):
        order = entries[::-1] if reverse_odd_rounds and i % 2 else entries
        ran = []
        for entry in order:
            result = run(entry, i + 1)
            results[entry].append(result)
            ran.append((entry, result))
        if show_round:
            show_round(i + 1, ran)
    return results


def median_of(results, key):
    """The median of one measure over runs' results (dicts)."""
    return statistics.median(r[key] for r in results)
