// The viewer's document: query image, features, database and the query itself.
#include "viewer/document.h"

#include <FL/Fl_Shared_Image.H>

#include "viewer/dialogs.h"
#include "viewer/pictureFile.h"

namespace features {

// Keeps the query image, its features, the database and the last result together, and tells the
// window what to show as they change. The loading commands share one order: point the views away
// from what is about to go, drop it, load the replacement, hand it to the window and refresh. The
// views hold bare pointers and may be redrawn while an alert box is open, so they must be detached
// before anything is freed.
ViewerDocument::~ViewerDocument() {
    releaseQueryImage();
    releaseResultImage();
}

void ViewerDocument::releaseQueryImage() {
    if (queryImage) queryImage->release();
    queryImage = nullptr;
}

// Callers take the result image out of the views first; runQuery relies on performQuery for that.
// Clearing the pointer makes a second call harmless.
void ViewerDocument::releaseResultImage() {
    if (resultImage) resultImage->release();
    resultImage = nullptr;
}

void ViewerDocument::loadQueryImage(const std::string& path) {
    // The views must stop pointing at what is about to be freed.
    window->setImages(nullptr, nullptr);
    window->setFeatures(nullptr, nullptr);
    releaseQueryImage();
    // The features belong to the old picture and go with it. The database stays, so one database
    // can serve several query images.
    queryFeatures.reset();
    releaseResultImage();

    queryImage = openPicture(path);
    if (queryImage) {
        window->fitToImages(queryImage->w(), 0, queryImage->h());
        window->setImages(queryImage, nullptr);
    } else {
        viewerAlert("couldn't load image file");
    }
    window->refresh();
}

// Without a query image nothing changes. Past that check the old features are dropped first, so a
// failed load leaves the document with none.
void ViewerDocument::loadQueryFeatures(const std::string& path, bool sift) {
    if (!queryImage) {
        viewerAlert("no query image loaded");
        window->refresh();
        return;
    }
    window->setImages(queryImage, nullptr);
    window->setFeatures(nullptr, nullptr);
    queryFeatures.reset();
    releaseResultImage();

    // Filled locally, so a failed load never leaves partly read features in the document.
    auto features = std::make_unique<FeatureList>();
    const bool loaded = loadFeatureFile(*features, path, sift ? FeatureFileKind::siftKeys : FeatureFileKind::features);
    if (loaded) {
        queryFeatures = std::move(features);
        window->setFeatures(queryFeatures.get(), nullptr);
    } else {
        viewerAlert("couldn't load feature data file");
    }
    window->refresh();
}

void ViewerDocument::loadDatabase(const std::string& path, bool sift) {
    window->setImages(queryImage, nullptr);
    // Result features on show live inside a database item, so the view must let go of them before
    // the reset below.
    window->setFeatures(queryFeatures.get(), nullptr);
    database.reset();
    releaseResultImage();

    auto newDatabase = std::make_unique<FeatureDatabase>();
    if (newDatabase->load(path, sift)) {
        database = std::move(newDatabase);
    } else {
        viewerAlert("couldn't load database");
    }
    window->refresh();
}

void ViewerDocument::performQuery() {
    // Whatever the outcome, the previous result is no longer shown.
    window->setImages(queryImage, nullptr);
    window->setFeatures(queryFeatures.get(), nullptr);
    if (const char* problem = runQuery()) viewerAlert(problem);
    window->refresh();
}

// Returns null on success, otherwise the text for performQuery to show. The checks run before the
// result image is touched.
const char* ViewerDocument::runQuery() {
    if (!queryImage) return "no query image loaded";
    if (!queryFeatures) return "no query features loaded";
    if (!database) return "no image database loaded";
    FeatureList selected;
    queryFeatures->collectSelected(selected);
    if (selected.empty()) return "no features selected";

    int bestIndex = -1;
    FeatureMatchList bestMatches;
    double bestScore = 0.0;
    if (!queryDatabase(selected, *database, bestIndex, bestMatches, bestScore, window->matchType())) {
        return "query failed";
    }
    // A negative index means that the query ran but chose no image, which is reported apart from a
    // failed query.
    if (bestIndex < 0) return "no matching image found in database";

    DatabaseItem& winner = (*database)[static_cast<size_t>(bestIndex)];
    releaseResultImage();
    resultImage = openPicture(winner.imagePath);
    if (!resultImage) return "couldn't load result image file";

    // The user's selection gives way to the features the matches link.
    winner.features.deselectAll();
    // The query has already used the selection. Performing it again without a new selection starts
    // from the features marked below.
    queryFeatures->deselectAll();
    for (const FeatureMatch& match : bestMatches) {
        Feature* queryFeature = featureById(*queryFeatures, match.id1);
        Feature* resultFeature = featureById(winner.features, match.id2);
        // A match marks both ends or neither: if id1 is 7 and id2 is 42 but the winner has no
        // feature 42, this match does not select feature 7.
        if (!queryFeature || !resultFeature) continue;
        queryFeature->selected = true;
        resultFeature->selected = true;
    }

    const int height = queryImage->h() > resultImage->h() ? queryImage->h() : resultImage->h();
    window->fitToImages(queryImage->w(), resultImage->w(), height);
    window->setImages(queryImage, resultImage);
    // The second pointer reaches into the database and holds only while that database stays
    // loaded.
    window->setFeatures(queryFeatures.get(), &winner.features);
    return nullptr;
}

void ViewerDocument::selectAllFeatures() {
    if (!queryFeatures) {
        viewerAlert("no query features loaded");
        return;
    }
    queryFeatures->selectAll();
    window->refresh();
}

void ViewerDocument::deselectAllFeatures() {
    if (!queryFeatures) {
        viewerAlert("no query features loaded");
        return;
    }
    queryFeatures->deselectAll();
    window->refresh();
}

}  // namespace features
