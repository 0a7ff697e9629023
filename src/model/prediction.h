#pragma once
// The class a model gives a document from its topic counts, and the file of
// predicted classes.
#include <string>
#include <vector>

#include "model/counts.h"
#include "model/model.h"

// The class whose weights give document d the largest score
// sum_k eta[l][k] * doc_topic(k, d) / N_d + eta[l][K]; the first such class on
// ties. A document without words scores only the constant weight eta[l][K].
int predicted_class(const Model* model, const Cts* counts, int d);
// The same for a document of N_d positions whose topic counts (as doubles)
// are topic_counts[0..K).
int predicted_class(const Model* model, const double* topic_counts, int N_d);
// The predicted class of documents 0..count-1.
std::vector<int> predicted_classes(const Model& model, const Cts& counts, int count);

// "%d " per document on one line without a final line break: the layout of
// "model_y.txt".
void write_predicted_classes(const std::vector<int>& classes, const std::string& path);
